#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Calendar.hpp"

namespace quorvane {

std::shared_ptr<AppDelegate> AppDelegate::create(MainLoop& loop) {
  return create(loop, Dependencies{});
}

std::shared_ptr<AppDelegate> AppDelegate::create(MainLoop& loop, Dependencies dependencies) {
  return std::make_shared<AppDelegate>(PrivateTag{}, loop, std::move(dependencies));
}

AppDelegate::AppDelegate(PrivateTag, MainLoop& loop, Dependencies dependencies)
    : loop_(loop), dependencies_(std::move(dependencies)) {}

MacCaptureState AppDelegate::initialCaptureState() {
  MacCaptureState state;
  state.schemaVersion = 1;
  state.upcoming.status = "unknown";
  state.requestedSources = {.mic = true, .system = true, .browserTab = false};
  return state;
}

std::string AppDelegate::titleText(Date date) {
  // The locale's own arrangement of a medium date with a short time ("Dec 12, 2026, 2:20 PM").
  return Calendar::current().templateDateText(date, "yMMMdjmm");
}

std::string AppDelegate::appVersionString(const Bundle& bundle) {
  for (const std::string_view key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
    const std::optional<PropertyListValue> value = bundle.objectForInfoDictionaryKey(key);
    if (const std::string* text = value ? value->get<std::string>() : nullptr) return *text;
  }
  return "dev";
}

}  // namespace quorvane
