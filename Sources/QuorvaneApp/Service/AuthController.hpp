// The account holder: the one object that knows whether a user is signed in. Signs the user in
// through the browser, keeps the session in the Keychain, publishes it (`stored`) and refreshes it
// shortly before it expires, dropping it when the backend refuses it. Created once at launch from
// the loaded configuration and held by the coordinator; the web shell observes it.
//
// Main thread only; observers are told on the main thread after every change of `stored`.
// Asynchronous operations suspend at network waits and at the browser sign-in without blocking the
// main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/AuthenticationServices/ASWebAuthenticationSession.hpp"
#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Dispatch/Task.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Platform/Security/SecItemStore.hpp"
#include "Platform/Security/SecRandom.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "QuorvaneApp/Service/StoredSession.hpp"

namespace quorvane {

class AuthController : public std::enable_shared_from_this<AuthController>,
                       public authservices::ASWebAuthenticationPresentationContextProviding {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  class AuthError;

  // What the controller talks to; the defaults are the application's own.
  struct Dependencies {
    std::shared_ptr<URLSession> session = URLSession::shared();
    std::shared_ptr<security::SecItemStore> items = security::SecItemStore::standard();
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<authservices::WebAuthenticationBroker> broker =
        authservices::WebAuthenticationBroker::shared();
    std::function<security::OSStatus(std::span<std::uint8_t>)> randomBytes =
        security::SecRandomCopyBytes;
  };

  using StoredObserver = std::function<void(const std::optional<StoredSession>&)>;

  // Publishes the session the Keychain holds for the configuration's project (absent on any
  // failure); sends nothing and does not look at its expiry.
  static std::shared_ptr<AuthController> create(AppConfig config);
  static std::shared_ptr<AuthController> create(AppConfig config, Dependencies dependencies);
  AuthController(PrivateTag, AppConfig config, Dependencies dependencies);

  const AppConfig& config() const { return config_; }
  const std::optional<StoredSession>& stored() const { return stored_; }
  bool isSignedIn() const { return stored_.has_value(); }

  // Observers run after every change of `stored`, in the order they were added.
  std::size_t addStoredObserver(StoredObserver observer);
  void removeStoredObserver(std::size_t token);

  // Runs the browser sign-in with the identity provider (the coordinator passes "google") and, once
  // the new session is saved, publishes it. Throws AuthError, Keychain::KeychainError or the
  // browser session's own error; the previous session stays on any failure.
  Task<void> signIn(std::string provider);

  // The current session, refreshed first when it expires within 120 seconds; absent when signed
  // out. A refusal by the backend deletes the item, signs out and throws AuthError refused; any
  // other failure (AuthError exchange, URLError, Keychain::KeychainError) is thrown and keeps the
  // session.
  //
  // One refresh runs at a time: callers arriving while it runs await its result. An answer is
  // applied only when the session still holds the refresh token that was sent; a sign-out or a new
  // sign-in in the meantime wins, and the current state is returned.
  Task<std::optional<StoredSession>> refreshIfNeeded();

  // Deletes the Keychain item (its status ignored) and publishes the signed-out state. A running
  // browser sign-in goes on.
  void signOut();

  // The window the browser sign-in is presented over: the application's key window, else its first
  // window, else a new empty window.
  authservices::ASPresentationAnchor presentationAnchor(
      authservices::ASWebAuthenticationSession& session) override;

 private:
  using RefreshOutcome = PendingOp<std::optional<StoredSession>>;

  std::string account() const { return config_.projectRef(); }
  void setStored(std::optional<StoredSession> session);

  std::string makeVerifier() const;
  Task<URL> present(URL url, std::string scheme);
  Task<std::optional<std::string>> identify(std::string accessToken);
  Task<StoredSession> token(std::string grant,
                            std::vector<std::pair<std::string, std::string>> body);
  Task<std::optional<StoredSession>> refresh(std::string sentRefreshToken);

  const AppConfig config_;
  const Dependencies dependencies_;
  std::shared_ptr<authservices::ASWebAuthenticationSession>
      session_;  // the latest sign-in, kept alive
  std::optional<StoredSession> stored_;
  std::map<std::size_t, StoredObserver> observers_;
  std::size_t nextObserverToken_ = 0;
  bool refreshing_ = false;
  std::vector<RefreshOutcome> refreshWaiters_;  // callers awaiting the running refresh
};

class AuthController::AuthError : public std::exception {
 public:
  enum class Kind { noCode, exchange, refused, cancelled };

  static AuthError noCode(std::string text);
  static AuthError exchange(std::string text);
  static AuthError refused(std::string text);
  static AuthError cancelled();

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const AuthError& other) const {
    return kind_ == other.kind_ && text_ == other.text_;
  }

 private:
  AuthError(Kind kind, std::string text);

  Kind kind_;
  std::string text_;
  std::string description_;
};

}  // namespace quorvane
