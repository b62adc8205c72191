/*
 * Runs browser sign-in and token refresh against the backend's auth endpoints, keeping the session
 * in the Keychain and publishing every change through setStored. Sign-in builds an authorize URL
 * that redirects through the web app's bounce page with a random state, then waits for the browser
 * callback. It checks the state, reads the tokens from the callback, then saves and publishes the
 * session. Refresh posts a refresh-token grant. Concurrent refreshIfNeeded calls share one request
 * through waiter operations. refresh applies its answer only if the stored refresh token is still
 * the one it sent. Network, Keychain, clock and randomness come from Dependencies.
 */
#include "QuorvaneApp/Service/AuthController.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Service/Keychain.hpp"
#include "QuorvaneApp/Service/ResponseText.hpp"

namespace quorvane {
namespace {

// Used by both the user lookup and the token request.
constexpr double kRequestTimeoutSeconds = 60;
// Random bytes drawn per sign-in for the state value, through Dependencies::randomBytes.
constexpr std::size_t kVerifierBytes = 64;

using AuthError = AuthController::AuthError;

// A JSON object of texts, as the token endpoint takes its grant.
struct TextObject {
  std::vector<std::pair<std::string, std::string>> entries;
};

void encodeJSON(JSONObjectWriter& out, const TextObject& value) {
  for (const auto& [key, text] : value.entries) out.set(key, text);
}

struct TokenUser {
  std::optional<std::string> email;
};

// A missing email member leaves the field absent instead of failing the decode.
void decodeJSON(const JSONObjectReader& in, TokenUser& value) {
  value.email = in.optional<std::string>("email");
}

struct TokenResponse {
  std::string accessToken;
  std::string refreshToken;
  double expiresIn = 0;
  std::optional<TokenUser> user;
};

// The three token fields are required, so an answer lacking any of them fails the decode, and
// token() reports it as an unreadable token response. user may be absent.
void decodeJSON(const JSONObjectReader& in, TokenResponse& value) {
  value.accessToken = in.required<std::string>("access_token");
  value.refreshToken = in.required<std::string>("refresh_token");
  value.expiresIn = in.required<double>("expires_in");
  value.user = in.optional<TokenUser>("user");
}

// The parameters of the callback URL: its query items and those of its fragment, read as a query.
class CallbackItems {
 public:
  // The fragment is read by prefixing "?" and parsing it as a query, so items after "#" follow the
  // same rules as those after "?".
  explicit CallbackItems(const URL& callback) : query_(callback.queryItems()) {
    if (const std::optional<std::string> fragment = callback.fragment()) {
      if (const std::optional<URL> asQuery = URL::fromString("?" + *fragment))
        fragment_ = asQuery->queryItems();
    }
  }

  // The fragment's value wins when it has one; otherwise the query's.
  std::optional<std::string> item(std::string_view name) const {
    // A fragment item without a value does not hide a valued query item of the same name. For
    // example, "?state=a#state" gives "a".
    if (const URLQueryItem* found = first(fragment_, name); found && found->value)
      return found->value;
    if (const URLQueryItem* found = first(query_, name)) return found->value;
    return std::nullopt;
  }

 private:
  // Only the first item of a name counts; later duplicates are ignored.
  static const URLQueryItem* first(const std::vector<URLQueryItem>& items, std::string_view name) {
    for (const URLQueryItem& candidate : items) {
      if (candidate.name == name) return &candidate;
    }
    return nullptr;
  }

  std::vector<URLQueryItem> query_;
  std::vector<URLQueryItem> fragment_;
};

// The whole text as a finite number. "nan" and "inf" count as no number: such an expiry would never
// be due, and could not be stored.
std::optional<double> finiteNumber(std::string_view text) {
  // One leading plus is dropped because from_chars rejects it. "+3600" reads as 3600, while "++1"
  // still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "3600s" fails because end stops before the s. An empty text,
  // which is what a missing item becomes, also fails.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Reads form-encoded spaces, so "access+denied" becomes "access denied".
std::string replacingPlusWithBlank(std::string text) {
  for (char& c : text) {
    if (c == '+') c = ' ';
  }
  return text;
}

// 408 and 429 say "not now", not "this session is no good": they must not sign the user out.
bool refusesSession(int status) {
  // Example: 400 and 401 refuse the session, while 408, 429 and every 5xx are exchange errors that
  // keep it.
  return status >= 400 && status <= 499 && status != 408 && status != 429;
}

}  // namespace

std::shared_ptr<AuthController> AuthController::create(AppConfig config) {
  return create(std::move(config), Dependencies{});
}

std::shared_ptr<AuthController> AuthController::create(AppConfig config,
                                                       Dependencies dependencies) {
  return std::make_shared<AuthController>(PrivateTag{}, std::move(config), std::move(dependencies));
}

AuthController::AuthController(PrivateTag, AppConfig config, Dependencies dependencies)
    : config_(std::move(config)), dependencies_(std::move(dependencies)) {
  // Only the Keychain is read here, and no observer exists yet, so nothing is notified.
  stored_ = Keychain::load(account(), dependencies_.items);
}

std::size_t AuthController::addStoredObserver(StoredObserver observer) {
  // Tokens count up from zero and are never reused, so removing a stale token cannot remove a
  // newer observer.
  const std::size_t token = nextObserverToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void AuthController::removeStoredObserver(std::size_t token) { observers_.erase(token); }

void AuthController::setStored(std::optional<StoredSession> session) {
  assertMainThread();
  stored_ = std::move(session);
  const std::map<std::size_t, StoredObserver> observers =
      observers_;  // an observer may remove itself
  // The copy is walked, so an observer added during this round waits for the next change, and one
  // removed during it is still called this time.
  for (const auto& [token, observer] : observers) observer(stored_);
}

Task<void> AuthController::signIn(std::string provider) {
  // The strong reference keeps the controller alive across every suspension of this coroutine.
  const auto self = shared_from_this();
  // The random value serves as the state: it rides to the bounce page and must come back unchanged
  // in the callback.
  const std::string state = makeVerifier();
  const URL bounce = config_.webURL.appendingPathComponent("auth/native-bounce")
                         .withQueryItems(std::array{URLQueryItem{"state", state}});
  const URL authorize =
      config_.supabaseURL.appendingPathComponent("auth/v1/authorize")
          .withQueryItems(std::array{URLQueryItem{"provider", std::move(provider)},
                                     URLQueryItem{"redirect_to", bounce.absoluteString()}});

  // Suspends until the browser returns a URL with the callback scheme, or throws cancelled or the
  // session's own error.
  const URL callback = co_await present(authorize, config_.callbackScheme);
  const CallbackItems items(callback);

  // error_description is preferred over the bare error code when both are present.
  std::optional<std::string> error = items.item("error_description");
  if (!error) error = items.item("error");
  if (error) throw AuthError::noCode(replacingPlusWithBlank(std::move(*error)));

  // Comparing an optional with a string also refuses a callback that carries no state at all.
  if (items.item("state") != state) {
    throw AuthError::exchange("the sign-in came back with the wrong state and was refused");
  }

  const std::optional<std::string> accessToken = items.item("access_token");
  const std::optional<std::string> refreshToken = items.item("refresh_token");
  // Names only the scheme: the callback's other parts may carry a token, which must not reach the
  // screen or the log.
  if (!accessToken || !refreshToken)
    throw AuthError::noCode(callback.scheme().value_or("(no scheme)"));

  const Date now = dependencies_.clock->now();
  // expires_at, in Unix seconds, wins over expires_in, in seconds from now. With neither readable,
  // expiresAt stays at now, so the session is already due and the next refreshIfNeeded refreshes
  // it.
  Date expiresAt = now;
  if (const std::optional<double> at = finiteNumber(items.item("expires_at").value_or(""))) {
    expiresAt = Date::fromUnixTime(*at);
  } else if (const std::optional<double> in = finiteNumber(items.item("expires_in").value_or(""))) {
    expiresAt = now.addingTimeInterval(*in);
  }
  if (!expiresAt.isFinite()) expiresAt = now;  // a huge offset overflowed; refresh at once instead

  std::optional<std::string> email;
  try {
    // Whatever identify throws, including a transport failure, is logged below and leaves the
    // e-mail absent.
    email = co_await identify(*accessToken);
  } catch (const std::exception& failure) {
    // The e-mail is a courtesy: the sign-in goes on without it.
    Log::write(std::string("could not read the signed-in user's e-mail: ") + failure.what());
  }

  StoredSession session{*accessToken, *refreshToken, expiresAt, std::move(email)};
  // A throw from save skips setStored, so observers never see a session the Keychain did not take.
  Keychain::save(session, account(), dependencies_.items);
  setStored(std::move(session));
}

Task<std::optional<StoredSession>> AuthController::refreshIfNeeded() {
  const auto self = shared_from_this();
  // Signed out means no request; a session not yet due is returned as it is.
  if (!stored_) co_return std::nullopt;
  if (!stored_->needsRefresh(dependencies_.clock->now())) co_return stored_;

  // A later caller registers a waiter and suspends. The running refresh resolves it with its
  // result or fails it with its exception.
  if (refreshing_) {
    RefreshOutcome outcome;
    refreshWaiters_.push_back(outcome);
    co_return co_await outcome.wait();
  }

  // Set before the first suspension, so any caller arriving while the request is out takes the
  // waiter path above.
  refreshing_ = true;
  std::optional<StoredSession> result;
  std::exception_ptr failure;
  try {
    result = co_await refresh(stored_->refreshToken);
  } catch (...) {
    failure = std::current_exception();  // handed to every waiter below, then rethrown
  }
  refreshing_ = false;
  // The flag is reset and the list moved out and cleared before any waiter is resolved. A
  // refreshIfNeeded started from then on begins its own refresh on an empty list.
  std::vector<RefreshOutcome> waiters = std::move(refreshWaiters_);
  refreshWaiters_.clear();
  for (RefreshOutcome& waiter : waiters) {
    if (failure) {
      waiter.fail(failure);
    } else {
      waiter.resolve(result);
    }
  }
  // The first caller gets the same exception as its waiters.
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// The sent token is held by value, so it still names what was sent after stored_ changes during
// the wait.
Task<std::optional<StoredSession>> AuthController::refresh(std::string sentRefreshToken) {
  std::optional<StoredSession> fresh;
  std::optional<AuthError> refusal;
  try {
    std::vector<std::pair<std::string, std::string>> grant{{"refresh_token", sentRefreshToken}};
    fresh = co_await token("refresh_token", std::move(grant));
  } catch (const AuthError& error) {
    // Only a refusal is held back for the staleness check below. Exchange and transport errors
    // propagate at once and leave the session untouched.
    if (error.kind() != AuthError::Kind::refused) throw;
    refusal = error;
  }

  // A sign-out or a newer sign-in happened while the request was out: that state stands.
  if (!stored_ || stored_->refreshToken != sentRefreshToken) co_return stored_;

  // A refusal of the still-current token signs out. The Keychain item is deleted with its status
  // ignored, and observers see the signed-out state before the error is thrown.
  if (refusal) {
    (void)dependencies_.items->deleteItem(Keychain::query(account()));
    setStored(std::nullopt);
    throw *refusal;
  }
  // A save failure throws here, before setStored, so the fresh tokens are neither published nor
  // returned and stored_ keeps the old session.
  Keychain::save(*fresh, account(), dependencies_.items);
  setStored(fresh);
  co_return fresh;
}

void AuthController::signOut() {
  (void)dependencies_.items->deleteItem(Keychain::query(account()));
  setStored(std::nullopt);
}

authservices::ASPresentationAnchor AuthController::presentationAnchor(
    authservices::ASWebAuthenticationSession&) {
  assertMainThread();
  if (const auto application = appkit::NSApplication::shared()) {
    if (auto key = application->keyWindow()) return key;
    const auto windows = application->windows();
    if (!windows.empty()) return windows.front();
  }
  // With no application or no window at all, a zero-sized borderless window serves as the anchor.
  return appkit::NSWindow::create(appkit::NSRect(0, 0, 0, 0),
                                  appkit::NSWindowStyleMask::borderless);
}

std::string AuthController::makeVerifier() const {
  std::vector<std::uint8_t> bytes(kVerifierBytes);
  // A failing generator stops the sign-in instead of sending a buffer that was not filled with
  // random bytes.
  if (dependencies_.randomBytes(bytes) != security::errSecSuccess) {
    throw AuthError::exchange("the system random generator failed");
  }
  // The base64url alphabet keeps the value usable as a query item without extra escaping.
  return Data(std::move(bytes)).base64URLEncodedString();
}

Task<URL> AuthController::present(URL url, std::string scheme) {
  PendingOp<URL> callback;
  auto session = authservices::ASWebAuthenticationSession::create(
      std::move(url), std::move(scheme),
      [callback](std::optional<URL> callbackURL,
                 std::optional<authservices::ASWebAuthenticationSessionError> error) mutable {
        // A callback URL ends the wait. No URL and no error, or a cancelled login, becomes
        // AuthError cancelled; any other session error is thrown as it is.
        if (callbackURL) {
          callback.resolve(std::move(*callbackURL));
        } else if (!error ||
                   error->code ==
                       authservices::ASWebAuthenticationSessionError::Code::canceledLogin) {
          callback.fail(std::make_exception_ptr(AuthError::cancelled()));
        } else {
          callback.fail(std::make_exception_ptr(*error));
        }
      },
      dependencies_.broker);
  // Held weakly, so the session does not keep the controller alive; presentationAnchor supplies
  // the window.
  session->setPresentationContextProvider(weak_from_this());
  session->prefersEphemeralWebBrowserSession = false;  // the browser's own sign-ins are shared
  session_ = session;  // an earlier session is released here and completes as cancelled
  // When start fails, the sign-in ends before the pending callback is ever awaited.
  if (!session->start()) throw AuthError::exchange("the system would not open a sign-in window");
  co_return co_await callback.wait();
}

Task<std::optional<std::string>> AuthController::identify(std::string accessToken) {
  // Asks the user endpoint with the new access token as Bearer, alongside the public key.
  URLRequest request(config_.supabaseURL.appendingPathComponent("auth/v1/user"));
  request.timeoutInterval = kRequestTimeoutSeconds;
  request.setValue(config_.supabaseAnonKey, "apikey");
  request.setValue("Bearer " + accessToken, "Authorization");
  // Whatever data() throws propagates to the catch in signIn.
  const URLSession::Result answer = co_await dependencies_.session->data(std::move(request));
  try {
    co_return JSONDecoder().decode<TokenUser>(answer.data).email;
  } catch (const JSONCodingError&) {
    co_return std::nullopt;  // whatever the status, an answer without a readable user has no e-mail
  }
}

Task<StoredSession> AuthController::token(std::string grant,
                                          std::vector<std::pair<std::string, std::string>> body) {
  // grant_type travels as a query item; the other grant fields go in the JSON body.
  URLRequest request(config_.supabaseURL.appendingPathComponent("auth/v1/token")
                         .withQueryItems(std::array{URLQueryItem{"grant_type", std::move(grant)}}));
  request.httpMethod = "POST";
  request.timeoutInterval = kRequestTimeoutSeconds;
  request.setValue("application/json", "Content-Type");
  request.setValue(config_.supabaseAnonKey, "apikey");
  request.httpBody = JSONEncoder().encode(TextObject{std::move(body)});

  const URLSession::Result answer = co_await dependencies_.session->data(std::move(request));
  // An answer that is not an HTTP response is an exchange error, so it never signs the user out.
  if (!answer.response) throw AuthError::exchange("no HTTP response");
  const int status = answer.response->statusCode;
  if (status >= 200 && status <= 299) {
    TokenResponse decoded;
    try {
      decoded = JSONDecoder().decode<TokenResponse>(answer.data);
    } catch (const JSONCodingError& error) {
      throw AuthError::exchange("unreadable token response: " + error.description());
    }
    // expires_in is counted from when the answer arrived, not from when the request was sent.
    const Date expiresAt = dependencies_.clock->now().addingTimeInterval(decoded.expiresIn);
    std::optional<std::string> email = decoded.user ? decoded.user->email : std::nullopt;
    co_return StoredSession{std::move(decoded.accessToken), std::move(decoded.refreshToken),
                            expiresAt, std::move(email)};
  }
  // When ResponseText::utf8 gives nothing, the status stands in for the body, as in "HTTP 503:
  // 503".
  const std::string text = "HTTP " + std::to_string(status) + ": " +
                           ResponseText::utf8(answer.data).value_or(std::to_string(status));
  // Only a refused error leads refresh to sign out; every other status becomes an exchange error
  // and keeps the session.
  if (refusesSession(status)) throw AuthError::refused(text);
  throw AuthError::exchange(text);
}

AuthError AuthError::noCode(std::string text) { return AuthError(Kind::noCode, std::move(text)); }
AuthError AuthError::exchange(std::string text) {
  return AuthError(Kind::exchange, std::move(text));
}
AuthError AuthError::refused(std::string text) { return AuthError(Kind::refused, std::move(text)); }
AuthError AuthError::cancelled() { return AuthError(Kind::cancelled, {}); }

// Composed once, so what() returns a pointer that stays valid while the error lives. cancelled
// carries no text.
AuthError::AuthError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
  switch (kind_) {
    case Kind::noCode:
      description_ = "The sign-in redirect carried no code: " + text_;
      break;
    case Kind::exchange:
      description_ = "Could not exchange the code for a session: " + text_;
      break;
    case Kind::refused:
      description_ = "The server rejected the session: " + text_;
      break;
    case Kind::cancelled:
      description_ = "Sign-in was cancelled.";
      break;
  }
}

}  // namespace quorvane
