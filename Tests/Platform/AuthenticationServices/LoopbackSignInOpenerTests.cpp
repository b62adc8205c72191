/*
 * Tests the loopback sign-in opener through a web authentication session started on a broker that
 * owns it. Plain-http loopback addresses are followed from redirect to redirect until the session
 * completes with a quorvane callback. Any other address is handed to the desktop browser. The
 * fixture links opener and broker both ways. signIn runs the main loop until it settles, so any
 * redirects scheduled on it finish before the result is read.
 */
#include "Platform/AuthenticationServices/LoopbackSignInOpener.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "FakeService/FakeQuorvaneService.hpp"
#include "Platform/AuthenticationServices/ASWebAuthenticationSession.hpp"
#include "Support/FakeBrowser.hpp"
#include "Support/FakePresentationContext.hpp"
#include "Support/MainLoopHarness.hpp"

namespace quorvane::authservices {
namespace {

URL url(std::string_view text) { return *URL::fromString(text); }

class LoopbackSignInOpenerTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so opener_ exists before broker_ takes it. attach
  // then gives the opener the broker that holds it, a two-way link neither constructor can make
  // alone.
  LoopbackSignInOpenerTest() { opener_->attach(broker_); }

  // Starts a sign-in at `address`, settles, and returns what the session completed with.
  std::optional<URL> signIn(const URL& address) {
    std::optional<URL> received;
    auto session = ASWebAuthenticationSession::create(
        address, "quorvane",
        [&](std::optional<URL> callback, std::optional<ASWebAuthenticationSessionError>) {
          // The error argument is ignored. A failed start, or a sign-in handed to the desktop
          // browser, shows only as received staying empty.
          received = std::move(callback);
        },
        broker_);
    session->setPresentationContextProvider(context_);
    // started_ keeps start's own answer apart from the callback: the desktop case starts without
    // ever completing.
    started_ = session->start();
    // Redirects run on the harness loop, so received is only filled once settle has drained it.
    harness_.settle();
    return received;
  }

  test::MainLoopHarness harness_;
  test::FakeQuorvaneService service_;
  std::shared_ptr<test::FakeBrowser> desktop_ = std::make_shared<test::FakeBrowser>();
  std::shared_ptr<LoopbackSignInOpener> opener_ =
      std::make_shared<LoopbackSignInOpener>(harness_.loop(), desktop_);
  std::shared_ptr<WebAuthenticationBroker> broker_ =
      std::make_shared<WebAuthenticationBroker>(opener_);
  std::shared_ptr<test::FakePresentationContext> context_ =
      std::make_shared<test::FakePresentationContext>();
  bool started_ = false;
};

TEST_F(LoopbackSignInOpenerTest, FollowsTheLoopbackRedirectsToTheCallback) {
  // The bounce page carries state=s-1, which the first test expects to survive into the final
  // callback.
  const URL bounce = service_.webURL().resolving("auth/native-bounce?state=s-1").value();
  const std::vector<URLQueryItem> items = {{"provider", "google"},
                                           {"redirect_to", bounce.absoluteString()}};
  const std::optional<URL> callback =
      signIn(service_.backendURL().resolving("auth/v1/authorize")->withQueryItems(items));
  EXPECT_TRUE(started_);
  ASSERT_TRUE(callback.has_value());
  EXPECT_EQ(callback->scheme(), "quorvane");
  EXPECT_NE(callback->absoluteString().find("state=s-1"), std::string::npos);
  EXPECT_TRUE(desktop_->openedURLs().empty());
}

TEST_F(LoopbackSignInOpenerTest, ALoopbackPageThatDoesNotRedirectFailsTheStart) {
  // A loopback page with no redirect makes start report failure, and no callback arrives.
  EXPECT_FALSE(signIn(service_.webURL().resolving("no/such/page").value()).has_value());
  EXPECT_FALSE(started_);
}

TEST_F(LoopbackSignInOpenerTest, OtherAddressesGoToTheDesktopBrowser) {
  // A non-loopback address is recorded by the fake desktop browser, so the session starts but
  // never completes here.
  const URL remote = url("https://auth.example.com/auth/v1/authorize");
  EXPECT_FALSE(signIn(remote).has_value());
  EXPECT_TRUE(started_);
  EXPECT_EQ(desktop_->openedURLs(), std::vector{remote});
}

TEST(LoopbackSignInOpenerAddresses, OnlyPlainHttpOnLoopbackIsFollowed) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:54321/auth", true}, {"http://localhost:3000/x", true},
      {"http://[::1]:3000/x", true},         {"https://127.0.0.1/x", false},
      {"http://example.com/x", false},       {"http://10.0.0.1/x", false}};
  for (const auto& [address, loopback] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(LoopbackSignInOpener::isLoopback(url(address)), loopback);
  }
}

}  // namespace
}  // namespace quorvane::authservices
