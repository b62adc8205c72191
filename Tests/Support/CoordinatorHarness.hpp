// The coordinator over the real pieces it drives, with fakes only for platform services and the
// service: a main loop under a manual clock, the loopback service with the development account, a
// bundle configured for it, keychain items and user defaults in memory, and a scriptable
// Accessibility trust. Declare one per test; launch() runs the launch sequence and settles.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "FakeService/FakeQuorvaneService.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "Support/FakeAccessibilityTrust.hpp"
#include "Support/FakeSecItemStore.hpp"
#include "Support/MainLoopHarness.hpp"

namespace quorvane::test {

class CoordinatorHarness {
 public:
  // `customise` may change the dependencies before the coordinator is made.
  explicit CoordinatorHarness(std::function<void(AppDelegate::Dependencies&)> customise = nullptr);
  ~CoordinatorHarness();
  CoordinatorHarness(const CoordinatorHarness&) = delete;
  CoordinatorHarness& operator=(const CoordinatorHarness&) = delete;

  // Stores the service's current session in the keychain, as an earlier sign-in would have.
  void storeSession();
  void launch();
  // Settles the loop until `done` holds (work on the service's threads takes real time); false
  // when `limit` passed first.
  bool settleUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

  MainLoopHarness loop;
  FakeQuorvaneService service;
  std::filesystem::path infoPlist;
  std::shared_ptr<FakeSecItemStore> items = std::make_shared<FakeSecItemStore>();
  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  std::shared_ptr<FakeAccessibilityTrust> accessibility =
      std::make_shared<FakeAccessibilityTrust>();
  std::shared_ptr<AppDelegate> delegate;
};

}  // namespace quorvane::test
