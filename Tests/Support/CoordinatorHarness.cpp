/*
 * Builds an AppDelegate over test fakes: a fake service (the one passed in, or a fresh one), an
 * Info.plist naming its URLs, the loop's clock, and the harness's defaults, keychain items,
 * accessibility and notifications. Tests may store a session, queue alert answers with thenChoose,
 * launch, then settle the loop until a condition holds. The destructor drops the delegate and
 * settles until nothing else holds it.
 */
#include "Support/CoordinatorHarness.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "DevServer/DevelopmentData.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "QuorvaneApp/Service/Keychain.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane::test {
namespace {

// Writes a plist into a new temporary directory, with the service's web and backend URLs plus the
// anon key and callback scheme of a default-constructed Options.
std::filesystem::path writeInfoPlist(const FakeQuorvaneService& service) {
  const std::filesystem::path plist = makeTemporaryDirectory("bundle") / "Info.plist";
  const FakeQuorvaneService::Options options;
  std::ofstream(plist) << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                       << "<key>CFBundleShortVersionString</key><string>1.0.0</string>"
                       << "<key>QRVWebURL</key><string>" << service.webURL().absoluteString()
                       << "</string><key>QRVSupabaseURL</key><string>"
                       << service.backendURL().absoluteString()
                       << "</string><key>QRVSupabaseAnonKey</key><string>" << options.anonKey
                       << "</string><key>QRVCallbackScheme</key><string>" << options.callbackScheme
                       << "</string></dict></plist>";
  return plist;
}

}  // namespace

CoordinatorHarness::CoordinatorHarness(std::function<void(AppDelegate::Dependencies&)> customise,
                                       std::shared_ptr<FakeQuorvaneService> runsAgainst)
    : sharedService(runsAgainst ? std::move(runsAgainst) : std::make_shared<FakeQuorvaneService>()),
      service(*sharedService),
      infoPlist(writeInfoPlist(service)) {
  // Seeds the service with development data dated by the wall clock, not the loop's clock.
  DevelopmentData::install(service, Date::now());
  AppDelegate::Dependencies dependencies;
  dependencies.clock = loop.clock();
  dependencies.defaults = defaults;
  dependencies.bundle = Bundle(infoPlist);
  dependencies.account.session = std::make_shared<CurlURLSession>();
  dependencies.account.items = items;
  dependencies.account.clock = loop.clock();
  dependencies.accessibility = accessibility;
  dependencies.notificationCenter = notifications;
  // Runs after every default is filled in, so a test's customise can replace any of them.
  if (customise) customise(dependencies);
  delegate = AppDelegate::create(loop.loop(), std::move(dependencies));
  application.setDelegate(delegate);
}

CoordinatorHarness::~CoordinatorHarness() {
  // Tasks the coordinator started (a refresh at launch, a timer's refresh) may still wait on the
  // service: let them end, so the coordinator never outlives the main loop it works on.
  const std::weak_ptr<AppDelegate> weak = delegate;
  // Dropping the harness's own reference leaves only the coordinator's pending tasks holding it,
  // so the weak pointer expires once they end.
  delegate.reset();
  if (!settleUntil([&] { return weak.expired(); }))
    ADD_FAILURE() << "the coordinator's tasks did not end, so it outlives its main loop";
}

void CoordinatorHarness::storeSession() {
  const FakeSession session = service.currentSession();
  // Loaded from the harness's plist and defaults, so the keychain entry goes under the project ref
  // that config derives from them.
  const AppConfig config = AppConfig::load(Bundle(infoPlist), defaults);
  // The saved session expires an hour after the loop clock's current time.
  Keychain::save({session.accessToken, session.refreshToken,
                  loop.clock()->now().addingTimeInterval(3600), session.email},
                 config.projectRef(), items);
}

void CoordinatorHarness::launch() {
  delegate->applicationDidFinishLaunching(application);
  loop.settle();
}

void CoordinatorHarness::thenChoose(std::string button, std::optional<std::string> typed) {
  // The handler answers the next alert shown; it records the style, texts, button titles and the
  // field's starting text before typing anything.
  responder.then([this, button, typed](appkit::NSAlert& alert) {
    ShownAlert shown{alert.alertStyle(), alert.messageText(), alert.informativeText(), {}, {}};
    for (const auto& each : alert.buttons()) shown.buttons.push_back(each->title());
    const auto field = std::dynamic_pointer_cast<appkit::NSTextField>(alert.accessoryView());
    if (field) shown.fieldText = field->stringValue();
    alerts.push_back(shown);
    if (typed && field) field->setStringValue(*typed);
    const std::optional<appkit::NSModalResponse> response = alert.responseForButton(button);
    // Without such a button the assertion fails and returns from the handler, leaving the alert
    // unanswered.
    ASSERT_TRUE(response) << "the alert \"" << alert.messageText() << "\" has no button " << button;
    alert.respond(*response);
  });
}

bool CoordinatorHarness::settleUntilUpcomingAnswered(std::chrono::milliseconds limit) {
  // Done once the delegate's upcoming status is anything other than "unknown".
  return settleUntil([this] { return delegate->captureState().upcoming.status != "unknown"; },
                     limit);
}

bool CoordinatorHarness::settleUntil(const std::function<bool()>& done,
                                     std::chrono::milliseconds limit) {
  // Passes settling the loop as the step given to waitUntil, along with done and limit.
  return waitUntil([this] { loop.settle(); }, done, limit);
}

}  // namespace quorvane::test
