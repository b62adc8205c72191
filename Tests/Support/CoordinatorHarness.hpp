// The coordinator over the real pieces it drives, with fakes only for platform services and the
// service: a main loop under a manual clock, the application object with the coordinator as its
// delegate and a scripted alert responder, a recording workspace, the loopback service with the
// development account, a bundle configured for it, keychain items and user defaults in memory, a
// scriptable Accessibility trust and a scriptable notification centre. Declare one per test;
// launch() runs the launch sequence and settles.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeService/FakeQuorvaneService.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "Support/FakeAccessibilityTrust.hpp"
#include "Support/FakeSecItemStore.hpp"
#include "Support/FakeUserNotificationCenter.hpp"
#include "Support/HeadlessAppKit.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane::test {

class CoordinatorHarness {
 public:
  // An alert as it was shown.
  struct ShownAlert {
    appkit::NSAlertStyle style;
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
    std::optional<std::string> fieldText;  // the accessory text field's text when it was shown
  };

  // `customise` may change the dependencies before the coordinator is made. A harness made with
  // the service of an earlier one is a later run against the same service.
  explicit CoordinatorHarness(std::function<void(AppDelegate::Dependencies&)> customise = nullptr,
                              std::shared_ptr<FakeQuorvaneService> runsAgainst = nullptr);
  ~CoordinatorHarness();
  CoordinatorHarness(const CoordinatorHarness&) = delete;
  CoordinatorHarness& operator=(const CoordinatorHarness&) = delete;

  // Stores the service's current session in the keychain, as an earlier sign-in would have.
  void storeSession();
  void launch();
  // The next alert is recorded in `alerts`, gets `typed` in its text field, and is answered with
  // the button of that title.
  void thenChoose(std::string button, std::optional<std::string> typed = std::nullopt);
  // Settles the loop until `done` holds (work on the service's threads takes real time); false
  // when `limit` passed first.
  bool settleUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = kEventPatience);
  // Settles until the launch's upcoming refresh has written its answer, which would otherwise
  // replace meetings a test or benchmark set meanwhile; false when `limit` passed first.
  bool settleUntilUpcomingAnswered(std::chrono::milliseconds limit = kEventPatience);

  HeadlessAppKit desktop;
  MainLoopHarness& loop = desktop.harness;
  appkit::NSApplication& application = *desktop.app;
  ScriptedModalResponder& responder = *desktop.responder;
  FakeWorkspace& workspace = *desktop.workspace;
  std::shared_ptr<FakeQuorvaneService> sharedService;
  FakeQuorvaneService& service;
  std::filesystem::path infoPlist;
  std::shared_ptr<FakeSecItemStore> items = std::make_shared<FakeSecItemStore>();
  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  std::shared_ptr<FakeAccessibilityTrust> accessibility =
      std::make_shared<FakeAccessibilityTrust>();
  std::shared_ptr<FakeUserNotificationCenter> notifications =
      FakeUserNotificationCenter::create(loop.loop(), loop.clock());
  std::shared_ptr<AppDelegate> delegate;
  std::vector<ShownAlert> alerts;
};

}  // namespace quorvane::test
