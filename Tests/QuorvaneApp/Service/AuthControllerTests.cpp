/*
 * Tests AuthController's browser sign-in, callback parsing, token refresh and presentation anchor
 * against fakes. The service fixture supplies the fake HTTP service, clock and main loop,
 * FakeSecItemStore holds the keychain items, and ScriptedBrowser plays the user's browser by
 * posting a callback to the broker on the loop's next turn. Tests either run a controller task to
 * completion with fixture.run, or spawn it on the loop and poll until recording or collectRefresh
 * reports its end. Sessions are seeded and read back through Keychain under the config's project
 * reference, so cases check both controller->stored() and the saved item.
 */
#include "QuorvaneApp/Service/AuthController.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "Platform/Foundation/URLError.hpp"
#include "QuorvaneApp/Service/Keychain.hpp"
#include "QuorvaneApp/Service/ServiceTestSupport.hpp"
#include "Support/FakeBrowser.hpp"
#include "Support/FakeSecItemStore.hpp"
#include "Support/FakeURLSession.hpp"
#include "Support/HeadlessAppKit.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

using AuthError = AuthController::AuthError;
using test::FakeReply;
using test::FakeRoute;

// The user's browser: records what it opens and, at the loop's next turn, hands the application the
// callback that `answer` makes of the authorize address (nothing when it answers absent).
class ScriptedBrowser final : public authservices::BrowserOpener {
 public:
  using Answer = std::function<std::optional<URL>(const URL& authorize)>;

  // Keeps a reference to the loop, so the loop must outlive the browser; the fixture's loop does.
  explicit ScriptedBrowser(MainLoop& loop) : loop_(loop) {}

  // Every URL is recorded, even when opens is false; open then returns false and posts nothing,
  // which the controller reports as a window it could not open.
  bool open(const URL& url) override {
    opened.push_back(url);
    if (!opens) return false;
    // The callback is delivered later through the loop, never inside open, so the controller
    // always sees open return before the answer arrives. answer is read only when the posted task
    // runs.
    loop_.post([this, url] {
      const std::optional<URL> callback = answer ? answer(url) : std::nullopt;
      // The fixture assigns broker in its constructor and owns the broker itself, so the lock
      // yields it for the whole test.
      if (callback) broker.lock()->handleCallbackURL(*callback);
    });
    return true;
  }

  bool opens = true;
  Answer answer;
  std::vector<URL> opened;
  std::weak_ptr<authservices::WebAuthenticationBroker> broker;

 private:
  MainLoop& loop_;
};

struct Outcome {
  bool done = false;
  std::exception_ptr error;
};

// Lets a spawned task's end be observed: any exception is kept in outcome->error, and done is set
// either way so pollUntil can wait on it.
Task<void> recording(Task<void> task, std::shared_ptr<Outcome> outcome) {
  try {
    co_await std::move(task);
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

using Results = std::vector<std::optional<StoredSession>>;

Task<void> collectRefresh(std::shared_ptr<AuthController> controller,
                          std::shared_ptr<Results> results) {
  // Each finished refresh appends its result, so two spawned calls fill results in the order they
  // complete.
  results->push_back(co_await controller->refreshIfNeeded());
}

// Polls the loop until `done` holds, while the answers it waits for arrive from other threads.
bool pollUntil(MainLoop& loop, const std::function<bool()>& done) {
  return test::waitUntil([&] { loop.poll(); }, done);
}

// The state the sign-in put into its bounce address.
std::string stateOf(const URL& authorize) {
  // The state sits two levels deep: redirect_to's value is itself a URL, and its query holds
  // state. The function returns empty when either level lacks the item.
  for (const URLQueryItem& item : authorize.queryItems()) {
    if (item.name != "redirect_to") continue;
    for (const URLQueryItem& inner : URL::fromString(item.value.value_or(""))->queryItems()) {
      if (inner.name == "state") return inner.value.value_or("");
    }
  }
  return {};
}

class AuthControllerTest : public ::testing::Test {
 protected:
  // Members initialize in order, fixture, items, browser and then broker, because browser needs
  // fixture.loop and broker needs browser; only the back link is set here.
  AuthControllerTest() { browser->broker = broker; }

  std::shared_ptr<AuthController> makeController() {
    // Uses whatever items currently points to, so a case that replaces items gets a controller
    // over a fresh keychain.
    return AuthController::create(fixture.config(),
                                  {fixture.session, items, fixture.clock, broker});
  }

  void storeSession(const StoredSession& session) {
    Keychain::save(session, fixture.config().projectRef(), items);
  }

  std::optional<StoredSession> keychainItem() {
    return Keychain::load(fixture.config().projectRef(), items);
  }

  // A callback on the app's scheme carrying `fragment` and `query` (each with "{state}" replaced).
  void answerWith(std::string fragment, std::string query = {}) {
    browser->answer = [fragment, query](const URL& authorize) {
      auto fill = [&](std::string text) {
        // The state is taken from the authorize URL actually opened, so each new sign-in's state
        // still matches. {STATE} puts in the upper-cased copy to probe whether the state check is
        // case-sensitive.
        const std::string state = stateOf(authorize);
        std::string upper = state;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (std::size_t at; (at = text.find("{state}")) != std::string::npos;)
          text.replace(at, 7, state);
        for (std::size_t at; (at = text.find("{STATE}")) != std::string::npos;)
          text.replace(at, 7, upper);
        return text;
      };
      std::string callback = "quorvane://auth-callback";
      if (!query.empty()) callback += "?" + fill(query);
      if (!fragment.empty()) callback += "#" + fill(fragment);
      return URL::fromString(callback);
    };
  }

  // A non-AuthError std::exception records a failure and maps to cancelled so the caller's
  // comparison still runs; exceptions of other types propagate.
  AuthError authError(std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const AuthError& error) {
      return error;
    } catch (const std::exception& other) {
      ADD_FAILURE() << "another error: " << other.what();
    }
    return AuthError::cancelled();
  }

  // Returns the exception the sign-in threw, or null after recording a failure if it succeeded.
  std::exception_ptr signInFailure(AuthController& controller) {
    try {
      fixture.run(controller.signIn("google"));
    } catch (...) {
      return std::current_exception();
    }
    ADD_FAILURE() << "signed in";
    return nullptr;
  }

  test::ServiceFixture fixture;
  std::shared_ptr<test::FakeSecItemStore> items = std::make_shared<test::FakeSecItemStore>();
  std::shared_ptr<ScriptedBrowser> browser = std::make_shared<ScriptedBrowser>(fixture.loop);
  std::shared_ptr<authservices::WebAuthenticationBroker> broker =
      std::make_shared<authservices::WebAuthenticationBroker>(browser);
};

TEST_F(AuthControllerTest, SignsInThroughTheBrowserAndPublishesTheSavedSession) {
  browser->answer = [](const URL& authorize) {
    return test::FakeBrowser::followRedirects(authorize,
                                              "quorvane");  // authorize -> bounce -> callback
  };
  const auto controller = makeController();
  EXPECT_FALSE(controller->isSignedIn());
  std::vector<std::optional<StoredSession>> published;
  // The observer records each publication, so the test can check that a sign-in publishes exactly
  // once.
  controller->addStoredObserver(
      [&](const std::optional<StoredSession>& s) { published.push_back(s); });

  fixture.run(controller->signIn("google"));

  const test::FakeSession issued = fixture.service.currentSession();
  // The expiry is one hour after the fake clock's now, and the e-mail comes from the user endpoint
  // the controller calls after the exchange.
  const StoredSession expected{issued.accessToken, issued.refreshToken,
                               fixture.clock->now().addingTimeInterval(3600), "ada@example.com"};
  EXPECT_EQ(controller->stored(), expected);
  EXPECT_EQ(keychainItem(), expected);
  EXPECT_EQ(published, std::vector<std::optional<StoredSession>>{expected});

  ASSERT_EQ(browser->opened.size(), 1u);
  const URL& authorize = browser->opened[0];
  EXPECT_EQ(authorize.path(), "/auth/v1/authorize");
  const auto query = authorize.queryItems();
  // The authorize query holds exactly two items, provider and then redirect_to.
  ASSERT_EQ(query.size(), 2u);
  EXPECT_EQ(query[0], (URLQueryItem{"provider", "google"}));
  EXPECT_EQ(query[1].name, "redirect_to");
  const std::string state = stateOf(authorize);
  // 86 characters from the base64url alphabet without padding is the length 64 bytes encode to,
  // since 512 bits at 6 bits per character is 85.3, rounded up.
  EXPECT_EQ(state.size(), 86u);
  EXPECT_EQ(
      state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  // redirect_to must be the web URL plus auth/native-bounce, carrying only the state.
  EXPECT_EQ(*query[1].value, fixture.service.webURL()
                                 .appendingPathComponent("auth/native-bounce")
                                 .withQueryItems(std::array{URLQueryItem{"state", state}})
                                 .absoluteString());

  // The identify call sends the anon key as apikey and the newly issued access token as the
  // bearer.
  const auto identify = fixture.service.requests(FakeRoute::user);
  ASSERT_EQ(identify.size(), 1u);
  EXPECT_EQ(identify[0].header("apikey"), test::FakeQuorvaneService::Options{}.anonKey);
  EXPECT_EQ(identify[0].header("Authorization"), "Bearer " + issued.accessToken);

  fixture.run(controller->signIn("google"));
  // A second sign-in must draw a new state rather than reuse the first.
  EXPECT_NE(stateOf(browser->opened.at(1)), state);
}

TEST_F(AuthControllerTest, CallbackRulesDecideTheSessionOrTheError) {
  const Date now = fixture.clock->now();
  fixture.service.setDefault(FakeRoute::user, [](const test::RecordedRequest&) {
    return FakeReply::json(200, R"({"id":"u","email":"ada@example.com"})");
  });
  struct Case {
    const char* name;
    std::string fragment;
    std::string query;
    std::optional<AuthError> error;
    StoredSession session;  // when no error
  };
  // An error parameter wins even when tokens are present, reported as noCode with
  // error_description when given, else the error code. The state must match exactly, so an
  // upper-cased copy or a missing one is refused. In the fragment-wins case, refresh_token has no
  // value in the fragment, so the query's r-query fills it. A non-numeric or NaN expires_at falls
  // back to expires_in, and an infinite expires_in leaves the expiry at now.
  const Case cases[] = {
      {"error text wins",
       "error=access_denied&error_description=Email+not+confirmed&state={state}",
       "",
       AuthError::noCode("Email not confirmed"),
       {}},
      {"bare error",
       "error=server_error&access_token=a&refresh_token=r&state={state}",
       "",
       AuthError::noCode("server_error"),
       {}},
      {"state in other case",
       "access_token=a&refresh_token=r&state={STATE}",
       "",
       AuthError::exchange("the sign-in came back with the wrong state and was refused"),
       {}},
      {"no state",
       "access_token=a&refresh_token=r",
       "",
       AuthError::exchange("the sign-in came back with the wrong state and was refused"),
       {}},
      {"no refresh token",
       "access_token=secret-access&state={state}",
       "",
       AuthError::noCode("quorvane"),
       {}},
      {"fragment wins over query",
       "access_token=from-fragment&refresh_token&state={state}&expires_at=1767229200",
       "access_token=from-query&refresh_token=r-query",
       std::nullopt,
       {"from-fragment", "r-query", Date::fromUnixTime(1767229200), "ada@example.com"}},
      {"expires_in when expires_at is no number",
       "access_token=a&refresh_token=r&state={state}"
       "&expires_at=soon&expires_in=3600",
       "",
       std::nullopt,
       {"a", "r", now.addingTimeInterval(3600), "ada@example.com"}},
      {"a non-finite expiry counts as absent",
       "access_token=a&refresh_token=r&state={state}"
       "&expires_at=nan&expires_in=60",
       "",
       std::nullopt,
       {"a", "r", now.addingTimeInterval(60), "ada@example.com"}},
      {"no expiry: due now",
       "access_token=a&refresh_token=r&state={state}&expires_in=inf",
       "",
       std::nullopt,
       {"a", "r", now, "ada@example.com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store seeded with a known session per case, so a failed sign-in can be seen to leave
    // it in place.
    items = std::make_shared<test::FakeSecItemStore>();
    const StoredSession previous{"old-a", "old-r", now, std::nullopt};
    storeSession(previous);
    const auto controller = makeController();
    answerWith(c.fragment, c.query);
    if (c.error) {
      const AuthError error = authError(signInFailure(*controller));
      EXPECT_EQ(error, *c.error);
      // The error text must never carry the access token from the callback.
      EXPECT_EQ(error.description().find("secret-access"), std::string::npos);
      EXPECT_EQ(controller->stored(), previous);
      continue;
    }
    fixture.run(controller->signIn("google"));
    EXPECT_EQ(controller->stored(), c.session);
    EXPECT_EQ(keychainItem(), c.session);
  }
  // A user endpoint that refuses the token still lets the sign-in through, without an e-mail.
  fixture.service.setDefault(FakeRoute::user, [](const test::RecordedRequest&) {
    return FakeReply::json(401, R"({"error":"not signed in"})");
  });
  const auto controller = makeController();
  answerWith("access_token=a&refresh_token=r&state={state}");
  fixture.run(controller->signIn("google"));
  EXPECT_EQ(controller->stored(), (StoredSession{"a", "r", now, std::nullopt}));
  EXPECT_EQ(AuthError::noCode("Email not confirmed").description(),
            "The sign-in redirect carried no code: Email not confirmed");
}

TEST_F(AuthControllerTest, PresentingEndsExactlyOnceAndKeepsThePreviousSessionOnFailure) {
  const auto controller = makeController();
  browser->opens = false;
  // With opens false, no callback is ever posted, and the sign-in fails with an exchange error
  // instead of waiting.
  EXPECT_EQ(authError(signInFailure(*controller)),
            AuthError::exchange("the system would not open a sign-in window"));

  // A sign-in replaced by a newer one ends as cancelled; the newer one completes.
  browser->opens = true;
  auto first = std::make_shared<Outcome>();
  spawn(fixture.loop, recording(controller->signIn("google"), first));
  fixture.loop.poll();
  // Two URLs were opened in total, the refused attempt's and this spawned one's.
  ASSERT_EQ(browser->opened.size(), 2u);
  answerWith("access_token=a&refresh_token=r&state={state}&expires_in=3600");
  // Starting a second sign-in while the first is pending ends the first as cancelled; the second
  // completes and stores token "a".
  fixture.run(controller->signIn("google"));
  ASSERT_TRUE(pollUntil(fixture.loop, [&] { return first->done; }));
  EXPECT_EQ(authError(first->error), AuthError::cancelled());
  EXPECT_EQ(AuthError::cancelled().description(), "Sign-in was cancelled.");
  EXPECT_EQ(controller->stored()->accessToken, "a");

  // A save that fails publishes nothing.
  const std::optional<StoredSession> before = controller->stored();
  // Only the next update fails, and the save uses update because the earlier sign-in already
  // stored an item. The KeychainError escapes signIn unchanged.
  items->failNext(test::FakeSecItemStore::Operation::update, security::errSecIO);
  answerWith("access_token=b&refresh_token=r2&state={state}");
  try {
    fixture.run(controller->signIn("google"));
    ADD_FAILURE() << "signed in";
  } catch (const Keychain::KeychainError& error) {
    EXPECT_EQ(error.status(), security::errSecIO);
  }
  EXPECT_EQ(controller->stored(), before);
}

class AuthRefreshTest : public AuthControllerTest {
 protected:
  // A signed-in controller whose session expires `secondsLeft` from now, with the service's tokens.
  std::shared_ptr<AuthController> signedIn(double secondsLeft) {
    // Seeds the service's current tokens so the fake service accepts the refresh token.
    const test::FakeSession known = fixture.service.currentSession();
    storeSession({known.accessToken, known.refreshToken,
                  fixture.clock->now().addingTimeInterval(secondsLeft), "old@example.com"});
    return makeController();
  }

  std::exception_ptr refreshFailure(AuthController& controller) {
    try {
      fixture.run(controller.refreshIfNeeded());
    } catch (...) {
      return std::current_exception();
    }
    ADD_FAILURE() << "refreshed";
    return nullptr;
  }
};

TEST_F(AuthRefreshTest, RefreshesOnlyWhenDueAndReplacesTheSession) {
  // With nothing stored, refreshIfNeeded returns nullopt without sending a request.
  EXPECT_EQ(fixture.run(makeController()->refreshIfNeeded()),
            std::nullopt);  // signed out: nothing sent
  // 121 seconds left is not yet due, so the stored session comes back unchanged and no token
  // request is made.
  const auto controller = signedIn(121);
  const std::optional<StoredSession> fresh = controller->stored();
  EXPECT_EQ(fixture.run(controller->refreshIfNeeded()), fresh);
  EXPECT_EQ(fixture.service.requestCount(FakeRoute::token), 0u);

  fixture.clock->set(
      fixture.clock->now().addingTimeInterval(1));  // now exactly 120 s before expiry
  // At exactly 120 seconds left the refresh is due, so the due point includes 120 seconds itself.
  const std::optional<StoredSession> refreshed = fixture.run(controller->refreshIfNeeded());
  const test::FakeSession rotated = fixture.service.currentSession();
  ASSERT_TRUE(refreshed.has_value());
  EXPECT_EQ(refreshed->accessToken, rotated.accessToken);
  EXPECT_EQ(refreshed->refreshToken, rotated.refreshToken);
  // The new expiry is now plus the 3600-second lifetime from the reply.
  EXPECT_EQ(refreshed->expiresAt, fixture.clock->now().addingTimeInterval(3600));
  EXPECT_EQ(controller->stored(), refreshed);
  EXPECT_EQ(keychainItem(), refreshed);

  const auto sent = fixture.service.requests(FakeRoute::token);
  ASSERT_EQ(sent.size(), 1u);
  // grant_type travels in the query, and the body is JSON holding only the refresh token. The anon
  // key goes as apikey, with no Authorization header.
  EXPECT_EQ(sent[0].queryItem("grant_type"), "refresh_token");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("apikey"), test::FakeQuorvaneService::Options{}.anonKey);
  EXPECT_FALSE(sent[0].header("Authorization").has_value());
  EXPECT_EQ(nlohmann::json::parse(sent[0].body),
            (nlohmann::json{{"refresh_token", fresh->refreshToken}}));
}

TEST_F(AuthRefreshTest, RefusalSignsOutWhileOtherFailuresKeepTheSession) {
  struct Case {
    const char* name;
    FakeReply reply;
    bool signsOut;
    std::string description;  // empty: not checked
  };
  const std::string refusal =
      R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})";
  // Only a 400 counts as a refusal that signs the user out; 503, 408, 429 and 500 are exchange
  // errors that keep the session. For the non-UTF-8 body the description shows the status number
  // in place of the body. A 200 reply lacking expires_in is also an exchange error.
  const Case cases[] = {
      {"400 refuses", FakeReply::json(400, refusal), true,
       "The server rejected the session: HTTP 400: " + refusal},
      {"503 is transient", FakeReply::text(503, "busy"), false,
       "Could not exchange the code for a session: HTTP 503: busy"},
      {"408 is not a refusal", FakeReply::text(408, "slow"), false,
       "Could not exchange the code for a session: HTTP 408: slow"},
      {"429 is not a refusal", FakeReply::text(429, "later"), false, ""},
      {"not UTF-8", FakeReply::text(500, "\xc3\x28"), false,
       "Could not exchange the code for a session: HTTP 500: 500"},
      {"no expires_in", FakeReply::json(200, R"({"access_token":"a","refresh_token":"r"})"), false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    items = std::make_shared<test::FakeSecItemStore>();
    // Zero seconds left makes the session due at once, so the scripted reply is always requested.
    const auto controller = signedIn(0);
    const std::optional<StoredSession> before = controller->stored();
    fixture.service.script(FakeRoute::token, c.reply);
    const AuthError error = authError(refreshFailure(*controller));
    EXPECT_EQ(error.kind(), c.signsOut ? AuthError::Kind::refused : AuthError::Kind::exchange);
    if (!c.description.empty()) {
      EXPECT_EQ(error.description(), c.description);
    }
    EXPECT_EQ(controller->stored(), c.signsOut ? std::nullopt : before);
    EXPECT_EQ(keychainItem(), c.signsOut ? std::nullopt : before);
  }

  items = std::make_shared<test::FakeSecItemStore>();
  AppConfig offline = fixture.config();
  offline.supabaseURL = test::FakeQuorvaneService::refusingURL();
  const test::FakeSession known = fixture.service.currentSession();
  // Saved under offline.projectRef(), derived from the refusing URL, so the new controller finds
  // the item.
  Keychain::save({known.accessToken, known.refreshToken, fixture.clock->now(), std::nullopt},
                 offline.projectRef(), items);
  const auto unreachable =
      AuthController::create(offline, {fixture.session, items, fixture.clock, broker});
  try {
    // A connection failure propagates as the URLError itself, not as an AuthError, and the session
    // stays.
    std::rethrow_exception(refreshFailure(*unreachable));
  } catch (const URLError& error) {
    EXPECT_EQ(error.code(), URLError::Code::cannotConnectToHost);
  }
  EXPECT_TRUE(unreachable->isSignedIn());
}

TEST_F(AuthRefreshTest, ConcurrentCallersShareOneRefreshAndASignOutMeanwhileStands) {
  const auto controller = signedIn(30);
  auto gate = std::make_shared<test::FakeGate>();
  FakeReply rotated =
      FakeReply::json(200, R"({"access_token":"a2","refresh_token":"r2","expires_in":3600,
                                               "user":{"email":"new@example.com"}})");
  // The gate holds the reply until opened, so both spawned refreshes are in flight before any
  // answer arrives.
  rotated.gate = gate;
  fixture.service.script(FakeRoute::token, rotated);

  auto results = std::make_shared<Results>();
  spawn(fixture.loop, collectRefresh(controller, results));
  spawn(fixture.loop, collectRefresh(controller, results));
  fixture.loop.poll();
  // The request arrives on another thread, so the test waits for it, bounded by kEventPatience.
  ASSERT_TRUE(fixture.service.waitForRequests(FakeRoute::token, 1, test::kEventPatience));
  gate->open();
  ASSERT_TRUE(pollUntil(fixture.loop, [&] { return results->size() == 2; }));
  // Both callers get the same rotated session from a single token request.
  EXPECT_EQ((*results)[0], (*results)[1]);
  EXPECT_EQ((*results)[0]->accessToken, "a2");
  EXPECT_EQ((*results)[0]->email, "new@example.com");
  EXPECT_EQ(fixture.service.requestCount(FakeRoute::token), 1u);

  // The user signs out while a refresh is out: its answer must not sign them back in.
  fixture.clock->set(fixture.clock->now().addingTimeInterval(3600));
  auto second = std::make_shared<test::FakeGate>();
  FakeReply late =
      FakeReply::json(200, R"({"access_token":"a3","refresh_token":"r3","expires_in":3600})");
  late.gate = second;
  fixture.service.script(FakeRoute::token, late);
  results->clear();
  spawn(fixture.loop, collectRefresh(controller, results));
  fixture.loop.poll();
  ASSERT_TRUE(fixture.service.waitForRequests(FakeRoute::token, 2, test::kEventPatience));
  // Signing out while the gated request is pending; the late a3 answer that follows must be
  // neither returned nor saved.
  controller->signOut();
  second->open();
  ASSERT_TRUE(pollUntil(fixture.loop, [&] { return results->size() == 1; }));
  EXPECT_EQ((*results)[0], std::nullopt);
  EXPECT_FALSE(controller->isSignedIn());
  EXPECT_EQ(keychainItem(), std::nullopt);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(AuthControllerToken, AnAnswerThatIsNotHTTPKeepsTheSession) {
  MainLoop loop;
  const auto session = std::make_shared<test::FakeURLSession>();
  const auto items = std::make_shared<test::FakeSecItemStore>();
  const AppConfig config = test::ServiceFixture::offlineConfig();
  // Expiry equals the clock's Date(100), so the session is due and one token request is made.
  const StoredSession due{"a", "r", Date(100), std::nullopt};
  Keychain::save(due, config.projectRef(), items);
  const auto controller = AuthController::create(
      config, {session, items, std::make_shared<test::RecordingClock>(Date(100)),
               std::make_shared<authservices::WebAuthenticationBroker>(
                   std::make_shared<test::FakeBrowser>())});
  // The fake answers with a response that is not HTTP; the controller reports exchange("no HTTP
  // response") and keeps the due session.
  session->respondNotHTTP("{}");
  try {
    test::runUntilDone(loop, controller->refreshIfNeeded());
    ADD_FAILURE() << "refreshed";
  } catch (const AuthController::AuthError& error) {
    EXPECT_EQ(error, AuthController::AuthError::exchange("no HTTP response"));
  }
  EXPECT_EQ(controller->stored(), due);
  ASSERT_EQ(session->calls().size(), 1u);
  // The token URL is built from offlineConfig's backend plus auth/v1/token with grant_type in the
  // query.
  EXPECT_EQ(session->calls()[0].request.url.absoluteString(),
            "https://ref.backend.example.test/auth/v1/token?grant_type=refresh_token");
}

// The browser sign-in is presented over the window the user works in; with none, over a new one.
TEST(AuthControllerPresentation, AnchorIsTheKeyWindowElseTheFirstElseANewOne) {
  struct Case {
    const char* name;
    int windows;
    std::optional<int> key;
    std::optional<int> anchor;  // absent: a window made for the sign-in
  };
  // With no windows a new one is made. With windows but none key, the first is used; otherwise the
  // key window is the anchor.
  const Case cases[] = {{"no window", 0, std::nullopt, std::nullopt},
                        {"no key window", 2, std::nullopt, 0},
                        {"a key window", 2, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new headless desktop per case, so windows from one case never reach the next.
    test::HeadlessAppKit desktop;
    std::vector<std::shared_ptr<appkit::NSWindow>> windows;
    for (int index = 0; index < c.windows; ++index) {
      windows.push_back(appkit::NSWindow::create(appkit::NSRect(0, 0, 300, 200),
                                                 appkit::NSWindowStyleMask::titled));
    }
    if (c.key) windows[*c.key]->makeKeyAndOrderFront();
    const auto broker = std::make_shared<authservices::WebAuthenticationBroker>(
        std::make_shared<test::FakeBrowser>());
    const auto controller = AuthController::create(
        test::ServiceFixture::offlineConfig(),
        {std::make_shared<test::FakeURLSession>(), std::make_shared<test::FakeSecItemStore>(),
         std::make_shared<test::RecordingClock>(Date(100)), broker});
    const auto session = authservices::ASWebAuthenticationSession::create(
        *URL::fromString("https://ref.backend.example.test/auth/v1/authorize"), "quorvane",
        [](auto, auto) {}, broker);
    const auto anchor = controller->presentationAnchor(*session);
    ASSERT_TRUE(anchor);
    if (c.anchor) {
      EXPECT_EQ(anchor, windows[*c.anchor]);
    } else {
      // The app's window list must hold only the anchor, showing that the controller made exactly
      // one window.
      EXPECT_EQ(desktop.app->windows(), std::vector{anchor});
    }
  }
}

}  // namespace
}  // namespace quorvane
