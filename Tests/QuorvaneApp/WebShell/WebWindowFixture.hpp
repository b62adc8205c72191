// What the web window tests share: a headless desktop, the real account holder over a fake Keychain
// (against the loopback service when a test needs the network, else against addresses that are
// never reached), the bridge, and helpers that play the page and the network.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeService/FakeQuorvaneService.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "QuorvaneApp/Service/AuthController.hpp"
#include "QuorvaneApp/Service/Keychain.hpp"
#include "QuorvaneApp/WebShell/WebBridge.hpp"
#include "QuorvaneApp/WebShell/WebWindowController.hpp"
#include "Support/FakeSecItemStore.hpp"
#include "Support/HeadlessAppKit.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane::test {

inline AppConfig offlineWebConfig() {
  const URL web = *URL::fromString("https://app.quorvane.test/");
  return AppConfig{web, web, *URL::fromString("https://ref.backend.quorvane.test/"), "anon",
                   "quorvane"};
}

inline URL url(const std::string& text) { return *URL::fromString(text); }

class WebWindowFixture {
 public:
  explicit WebWindowFixture(AppConfig config = offlineWebConfig()) : config(std::move(config)) {
    webkit::WKWebsiteDataStore::defaultDataStore()->removeAll();
  }

  // A session in the Keychain that expires `secondsLeft` from now (no refresh needed past 120).
  void storeSession(StoredSession session) { Keychain::save(session, config.projectRef(), items); }
  StoredSession session(double secondsLeft, std::string access = "access-1",
                        std::string refresh = "refresh-1") const {
    return {std::move(access), std::move(refresh),
            desktop.harness.clock()->now().addingTimeInterval(secondsLeft), "ada@example.com"};
  }

  std::shared_ptr<AuthController> makeAuth() {
    auth = AuthController::create(
        config, {urlSession, items, desktop.harness.clock(),
                 authservices::WebAuthenticationBroker::shared(), security::SecRandomCopyBytes});
    return auth;
  }

  std::shared_ptr<WebWindowController> make(WebWindowController::Role role,
                                            std::optional<std::string> identity = std::nullopt) {
    if (!auth) makeAuth();
    auto controller = WebWindowController::create(desktop.harness.loop(), config, auth, bridge,
                                                  std::move(role), std::move(identity));
    controller->onSessionGone = [this] { ++sessionGone; };
    controller->onLeaveSurface = [this](std::string path) { leftTo.push_back(std::move(path)); };
    return controller;
  }

  // The main window, shown, with the hand-off page loaded and committed in its web view.
  std::shared_ptr<WebWindowController> signedInMain() {
    storeSession(session(3600));
    makeAuth();
    auto main = make(WebWindowController::Role::main());
    main->show();
    settle();
    EXPECT_TRUE(main->web()) << "no web view after the hand-off";
    if (main->web()) main->web()->commitNavigation();
    return main;
  }

  void settle() { desktop.harness.settle(); }

  // Polls the loop while transfers to the loopback service run on other threads.
  bool pollUntil(const std::function<bool()>& done) {
    return waitUntil([this] { desktop.harness.loop().poll(); }, done);
  }

  HeadlessAppKit desktop;
  AppConfig config;
  std::shared_ptr<URLSession> urlSession = std::make_shared<CurlURLSession>();
  std::shared_ptr<FakeSecItemStore> items = std::make_shared<FakeSecItemStore>();
  std::shared_ptr<AuthController> auth;
  std::shared_ptr<WebBridge> bridge = std::make_shared<WebBridge>();
  int sessionGone = 0;
  std::vector<std::string> leftTo;
};

// The scripts a web view was asked to run that call the page with arguments.
inline std::vector<webkit::WKIssuedScript> calls(const webkit::WKWebView& web) {
  std::vector<webkit::WKIssuedScript> found;
  for (const auto& script : web.issuedScripts()) {
    if (script.kind == webkit::WKIssuedScript::Kind::callAsync) found.push_back(script);
  }
  return found;
}

}  // namespace quorvane::test
