/*
 * Tests the web sign-in session against a fake browser, a fake presentation context and one
 * WebAuthenticationBroker that hands callback URLs to the waiting session. Completions records
 * each handler call, so the tests can check that a started session ends exactly once. It may end
 * by a callback, a cancel, being replaced by a newer session or its owner releasing it. A session
 * that fails to start never completes. The last tests follow a full redirect chain through a
 * loopback service, and check that the desktop opener needs an xdg-open on PATH.
 */
#include "Platform/AuthenticationServices/ASWebAuthenticationSession.hpp"

#include "Platform/AuthenticationServices/XdgBrowserOpener.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Support/FakeBrowser.hpp"
#include "Support/FakePresentationContext.hpp"
#include "FakeService/FakeQuorvaneService.hpp"
#include "Support/ScopedEnvironmentVariable.hpp"
#include "Support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quorvane::authservices {
namespace {

using Code = ASWebAuthenticationSessionError::Code;

// The parsed optional is dereferenced without a check, so only addresses that parse may be passed.
URL url(std::string_view text) { return *URL::fromString(text); }

// What one session's completion handler was called with, in order.
struct Completions {
  struct Entry {
    std::optional<URL> callbackURL;
    std::optional<Code> error;
  };
  std::vector<Entry> entries;

  // The handler captures this, so each Completions must outlive the sessions given its handler;
  // the tests declare it before the session.
  ASWebAuthenticationSession::CompletionHandler handler() {
    return [this](std::optional<URL> callbackURL,
                  std::optional<ASWebAuthenticationSessionError> error) {
      // Only the error code is kept, so the tests compare codes rather than whole errors.
      entries.push_back(
          {std::move(callbackURL), error ? std::optional(error->code) : std::nullopt});
    };
  }
  // True only when the handler ran exactly once, and with canceledLogin.
  bool cancelledOnce() const {
    return entries.size() == 1 && entries[0].error == Code::canceledLogin;
  }
};

class ASWebAuthenticationSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<ASWebAuthenticationSession> makeSession(
      Completions& completions, std::string_view address = "https://s.example.com/auth") {
    // Every session shares broker_ and browser_, so starting one can end another that is still
    // waiting.
    auto session = ASWebAuthenticationSession::create(url(address), "quorvane",
                                                      completions.handler(), broker_);
    session->setPresentationContextProvider(context_);
    return session;
  }

  std::shared_ptr<test::FakePresentationContext> context_ =
      std::make_shared<test::FakePresentationContext>();
  std::shared_ptr<test::FakeBrowser> browser_ = std::make_shared<test::FakeBrowser>();
  std::shared_ptr<WebAuthenticationBroker> broker_ =
      std::make_shared<WebAuthenticationBroker>(browser_);
};

TEST_F(ASWebAuthenticationSessionTest, CompletesOnceWithTheCallbackOnItsScheme) {
  Completions completions;
  auto session = makeSession(completions);
  ASSERT_TRUE(session->start());
  EXPECT_EQ(browser_->openedURLs(), std::vector{url("https://s.example.com/auth")});

  // A callback on another scheme is refused, and the session keeps waiting with no entry recorded.
  EXPECT_FALSE(broker_->handleCallbackURL(url("other://auth-callback#x=1")));
  EXPECT_TRUE(completions.entries.empty());
  // The scheme match ignores case, and the URL is handed over exactly as received.
  EXPECT_TRUE(broker_->handleCallbackURL(url("QUORVANE://auth-callback#access_token=a")));
  // Once completed, the session no longer waits, so a second callback is refused.
  EXPECT_FALSE(broker_->handleCallbackURL(url("quorvane://auth-callback#again")));
  // Cancelling and releasing after completion add no second entry.
  session->cancel();
  session.reset();

  ASSERT_EQ(completions.entries.size(), 1u);
  EXPECT_EQ(completions.entries[0].callbackURL, url("QUORVANE://auth-callback#access_token=a"));
  EXPECT_EQ(completions.entries[0].error, std::nullopt);
}

TEST_F(ASWebAuthenticationSessionTest, StartFailsWithoutEverCompleting) {
  struct Case {
    const char* name;
    const char* address;
    bool browserOpens;
  };
  const Case cases[] = {{"browser cannot open", "https://s.example.com/auth", false},
                        {"not a web address", "file:///etc/passwd", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Completions completions;
    // Sets whether the fake browser's open succeeds for this case.
    browser_->scriptOpen(c.browserOpens);
    auto session = makeSession(completions, c.address);
    EXPECT_FALSE(session->start());
    // A second start fails as well, and leaves nothing waiting on the broker.
    EXPECT_FALSE(session->start());
    EXPECT_FALSE(broker_->hasWaitingSession());
    session->cancel();
    session.reset();
    EXPECT_TRUE(completions.entries.empty());
  }
}

TEST_F(ASWebAuthenticationSessionTest, StartNeedsAWindowToPresentOver) {
  enum class Context { none, gone, withoutWindow };
  for (const Context context : {Context::none, Context::gone, Context::withoutWindow}) {
    SCOPED_TRACE(static_cast<int>(context));
    Completions completions;
    auto session = ASWebAuthenticationSession::create(url("https://s.example.com/auth"), "quorvane",
                                                      completions.handler(), broker_);
    auto provider = std::make_shared<test::FakePresentationContext>();
    if (context == Context::withoutWindow) provider->anchor = nullptr;
    if (context != Context::none) session->setPresentationContextProvider(provider);
    if (context == Context::gone) provider.reset();  // held weakly
    EXPECT_FALSE(session->start());
    // In every case no anchor is found, so start fails before the browser is asked to open
    // anything.
    EXPECT_FALSE(session->presentationAnchor());
    EXPECT_TRUE(browser_->openedURLs().empty());
    session.reset();
    EXPECT_TRUE(completions.entries.empty());
  }

  Completions completions;
  auto session = makeSession(completions);
  ASSERT_TRUE(session->start());
  EXPECT_EQ(session->presentationAnchor(), context_->anchor);
  // A successful start asks the provider for its anchor exactly once.
  EXPECT_EQ(context_->asked, 1);
}

TEST_F(ASWebAuthenticationSessionTest, EveryStartedSessionEndsExactlyOnce) {
  Completions cancelledByCall, replacedByNewer, droppedByOwner, newest;
  auto first = makeSession(cancelledByCall);
  ASSERT_TRUE(first->start());
  first->cancel();
  // A second cancel on an ended session records nothing more.
  first->cancel();
  EXPECT_TRUE(cancelledByCall.cancelledOnce());

  auto second = makeSession(replacedByNewer);
  ASSERT_TRUE(second->start());
  auto third = makeSession(droppedByOwner);
  ASSERT_TRUE(third->start());  // replaces the second, which ends as cancelled
  EXPECT_TRUE(replacedByNewer.cancelledOnce());
  third.reset();  // its owner let it go while it waited
  EXPECT_TRUE(droppedByOwner.cancelledOnce());
  EXPECT_FALSE(broker_->hasWaitingSession());

  auto fourth = makeSession(newest);
  ASSERT_TRUE(fourth->start());
  EXPECT_TRUE(broker_->handleCallbackURL(url("quorvane://auth-callback?ok")));
  // Releasing the replaced session afterwards adds no second entry.
  second.reset();
  EXPECT_EQ(replacedByNewer.entries.size(), 1u);
  ASSERT_EQ(newest.entries.size(), 1u);
  EXPECT_EQ(newest.entries[0].callbackURL, url("quorvane://auth-callback?ok"));
}

// The whole round trip on loopback: the browser opens the backend's authorize page, which sends it
// to the web application's bounce page, which hands the tokens to the application's scheme.
TEST_F(ASWebAuthenticationSessionTest, SignInRoundTripOverTheLoopbackService) {
  test::FakeQuorvaneService service;
  // The state holds +, / and =, so the check below shows they survive encoding through every hop.
  const URL bounce = service.webURL()
                         .appendingPathComponent("auth/native-bounce")
                         .withQueryItems(std::vector<URLQueryItem>{{"state", "s+t/a=te"}});
  const URL authorize = service.backendURL()
                            .appendingPathComponent("auth/v1/authorize")
                            .withQueryItems(std::vector<URLQueryItem>{
                                {"provider", "google"}, {"redirect_to", bounce.absoluteString()}});
  Completions completions;
  auto session = makeSession(completions, authorize.absoluteString());
  ASSERT_TRUE(session->start());

  const std::optional<URL> callback =
      test::FakeBrowser::followRedirects(browser_->openedURLs().at(0), "quorvane");
  ASSERT_TRUE(callback.has_value());
  ASSERT_TRUE(broker_->handleCallbackURL(*callback));
  ASSERT_EQ(completions.entries.size(), 1u);
  const std::vector<URLQueryItem> items =
      URL::fromString("?" + completions.entries[0].callbackURL->fragment().value())->queryItems();
  EXPECT_EQ(items.back(), (URLQueryItem{"state", "s+t/a=te"}));
  EXPECT_EQ(items.front(), (URLQueryItem{"access_token", service.currentSession().accessToken}));
}

TEST(XdgBrowserOpener, ReportsWhetherTheDesktopCanOpenAddresses) {
  // PATH names only an empty temporary directory, so no opener is found and open reports false.
  const std::filesystem::path bin = test::makeTemporaryDirectory("bin");
  test::ScopedEnvironmentVariable path("PATH", bin.string());
  EXPECT_FALSE(XdgBrowserOpener().open(url("https://s.example.com/auth")));

  // An executable xdg-open that exits with status 0 is enough for open to report true.
  FileSystem::standard()->writeAtomically(bin / "xdg-open", "#!/bin/sh\nexit 0\n", 0700);
  EXPECT_TRUE(XdgBrowserOpener().open(url("https://s.example.com/auth")));
}

}  // namespace
}  // namespace quorvane::authservices
