// Routes browser sign-ins: opens their addresses through a BrowserOpener and hands the callback URL
// the application receives to the session waiting for it. One session waits at a time: starting
// another cancels the one waiting (code 1), so no sign-in is left without an answer.
//
// Main thread only.
#pragma once

#include "Platform/Foundation/URL.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::authservices {

class ASWebAuthenticationSession;

struct ASWebAuthenticationSessionError : std::exception {
  enum class Code : int {
    canceledLogin = 1,
    presentationContextNotProvided = 2,
    presentationContextInvalid = 3
  };

  explicit ASWebAuthenticationSessionError(Code code) : code(code) {}
  const char* what() const noexcept override;
  bool operator==(const ASWebAuthenticationSessionError& other) const { return code == other.code; }

  Code code;
};

// Opens an address in the user's browser. Returns false when nothing could be opened.
class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  [[nodiscard]] virtual bool open(const URL& url) = 0;
};

class WebAuthenticationBroker {
 public:
  explicit WebAuthenticationBroker(std::shared_ptr<BrowserOpener> opener);

  // The application's broker, opening addresses with xdg-open.
  static std::shared_ptr<WebAuthenticationBroker> shared();

  // The application was handed `callbackURL` (by the desktop's scheme handler). Completes the
  // waiting session with it when its scheme is that session's callback scheme; false when no
  // session took it.
  bool handleCallbackURL(const URL& callbackURL);

  // Whether a session waits for its callback.
  bool hasWaitingSession() const { return !waiting_.expired(); }
  // The callback scheme of the session that waits; absent when none waits.
  std::optional<std::string> waitingCallbackScheme() const;

 private:
  friend class ASWebAuthenticationSession;

  bool begin(const std::shared_ptr<ASWebAuthenticationSession>& session);
  void end(const ASWebAuthenticationSession* session);

  const std::shared_ptr<BrowserOpener> opener_;
  std::weak_ptr<ASWebAuthenticationSession> waiting_;
  const ASWebAuthenticationSession* waitingRaw_ =
      nullptr;  // identifies waiting_ while it is destroyed
};

}  // namespace quorvane::authservices
