/*
 * Turns a bridge request into a JSON object holding its wire kind plus the payload fields of its
 * alternative, chosen at compile time by type; alternatives with no branch below carry only their
 * kind.
 */
#include "Bridge/Driver/RequestDescription.hpp"

#include <type_traits>
#include <utility>

namespace quorvane::test {

using webkit::JSValue;

JSValue describe(const WebBridge::Request& request) {
  JSValue::Object d{{"kind", std::string(WebBridge::kind(request))}};
  // Optional strings are written only when present, so an absent one leaves no key, never a null.
  const auto optionalText = [&d](const char* key, const std::optional<std::string>& v) {
    if (v) d.emplace(key, *v);
  };
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, WebBridge::StartCapture>) {
          optionalText("meetingID", r.context.meetingID);
          optionalText("capturePath", r.context.capturePath);
          optionalText("microphoneUID", r.context.microphoneUID);
          if (const auto& c = r.context.calendar) {
            // The calendar's required fields always appear; its four optional ones are added only
            // when set, as at the top level.
            JSValue::Object cal{{"calendarID", c->calendarID},
                                {"eventID", c->eventID},
                                {"seriesKey", c->seriesKey},
                                {"title", c->title},
                                {"meetingURLKind", c->meetingURLKind},
                                {"browserCaptureRequired", c->browserCaptureRequired}};
            if (c->startsAt) cal.emplace("startsAt", *c->startsAt);
            if (c->endsAt) cal.emplace("endsAt", *c->endsAt);
            if (c->htmlLink) cal.emplace("htmlLink", *c->htmlLink);
            if (c->agendaText) cal.emplace("agendaText", *c->agendaText);
            d.emplace("calendar", std::move(cal));
          }
        } else if constexpr (std::is_same_v<T, WebBridge::SetMicrophoneCapture>) {
          d.emplace("recording", r.recording);
        } else if constexpr (std::is_same_v<T, WebBridge::SetCapturePaused>) {
          d.emplace("paused", r.paused);
        } else if constexpr (std::is_same_v<T, WebBridge::SetAudioStreaming>) {
          d.emplace("enabled", r.enabled);
        } else if constexpr (std::is_same_v<T, WebBridge::SetArmed>) {
          d.emplace("armed", r.armed);
        } else if constexpr (std::is_same_v<T, WebBridge::SetDragExclusions>) {
          JSValue::Array rects;
          for (const auto& rect : r.rects) {
            // Each rectangle becomes four numbers: minimum x and y, then width and height.
            rects.emplace_back(
                JSValue::Array{rect.minX(), rect.minY(), rect.width(), rect.height()});
          }
          d.emplace("rects", std::move(rects));
        } else if constexpr (std::is_same_v<T, WebBridge::SetMacSettings>) {
          // A settings patch lists only the settings it changes; unset ones leave no key.
          if (r.patch.showNextMeetingInMenuBar)
            d.emplace("showNextMeetingInMenuBar", *r.patch.showNextMeetingInMenuBar);
          if (r.patch.hudCollapsed) d.emplace("hudCollapsed", *r.patch.hudCollapsed);
          if (r.patch.showRecentSharesInMenuBar)
            d.emplace("showRecentSharesInMenuBar", *r.patch.showRecentSharesInMenuBar);
        } else if constexpr (std::is_same_v<T, WebBridge::OpenSharesWindow> ||
                             std::is_same_v<T, WebBridge::OpenTodolistWindow>) {
          // Both window openers carry just a path, so one branch serves them.
          d.emplace("path", r.path);
        } else if constexpr (std::is_same_v<T, WebBridge::HandoffFailed>) {
          d.emplace("reason", r.reason);
        }
      },
      request);
  return JSValue(std::move(d));
}

}  // namespace quorvane::test
