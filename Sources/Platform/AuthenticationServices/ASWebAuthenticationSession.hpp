// A browser sign-in: opens an address in the user's browser and waits until the application is
// handed a URL on the callback scheme. As on the platform, start() first asks the presentation
// context provider for the window the sign-in is presented over; without a provider, or without a
// window from it, the session does not start. The completion handler runs exactly once for every
// session whose start() returned true: with the callback URL, or with an error (code 1 when the
// sign-in was cancelled: by cancel(), by a newer session replacing it, or by the session being
// destroyed while it waits). A session that failed to start never completes.
//
// Main thread only; the completion handler runs on the main thread, from start(), cancel(), the
// broker's callback delivery or the destructor.
#pragma once

#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"
#include "Platform/Foundation/URL.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::appkit {
class NSWindow;
}

namespace quorvane::authservices {

class ASWebAuthenticationSession;

// The window a sign-in is presented over.
using ASPresentationAnchor = std::shared_ptr<appkit::NSWindow>;

// Supplies the window over which a session presents its sign-in; asked once, by start(), on the
// main thread.
class ASWebAuthenticationPresentationContextProviding {
 public:
  virtual ~ASWebAuthenticationPresentationContextProviding() = default;
  virtual ASPresentationAnchor presentationAnchor(ASWebAuthenticationSession& session) = 0;
};

class ASWebAuthenticationSession : public std::enable_shared_from_this<ASWebAuthenticationSession> {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  using CompletionHandler = std::function<void(
      std::optional<URL> callbackURL, std::optional<ASWebAuthenticationSessionError> error)>;

  // `url` is what the browser opens; `callbackURLScheme` the scheme the sign-in returns on
  // (compared without regard to case).
  static std::shared_ptr<ASWebAuthenticationSession> create(
      URL url, std::string callbackURLScheme, CompletionHandler completionHandler,
      std::shared_ptr<WebAuthenticationBroker> broker = WebAuthenticationBroker::shared());
  // create() is the only way in (PrivateTag cannot be named outside): start() needs a shared_ptr.
  ASWebAuthenticationSession(PrivateTag, URL url, std::string callbackURLScheme,
                             CompletionHandler completionHandler,
                             std::shared_ptr<WebAuthenticationBroker> broker);
  ~ASWebAuthenticationSession();
  ASWebAuthenticationSession(const ASWebAuthenticationSession&) = delete;
  ASWebAuthenticationSession& operator=(const ASWebAuthenticationSession&) = delete;

  // Whether the browser should keep no cookies of this sign-in. Kept for the caller's sake: the
  // user's own browser is used either way.
  bool prefersEphemeralWebBrowserSession = false;

  // Held weakly, as the platform does: the provider is usually the session's owner.
  void setPresentationContextProvider(
      std::weak_ptr<ASWebAuthenticationPresentationContextProviding> provider) {
    presentationContextProvider_ = std::move(provider);
  }

  // Opens the address. False when there is no presentation context (no provider, or no window from
  // it), when the address could not be opened or is not http or https, or when this session was
  // started before.
  [[nodiscard]] bool start();
  // Completes a waiting session with code 1; does nothing otherwise.
  void cancel();

  const URL& url() const { return url_; }
  const std::string& callbackURLScheme() const { return callbackURLScheme_; }
  // The window the sign-in was presented over; null until start() succeeded.
  const ASPresentationAnchor& presentationAnchor() const { return presentationAnchor_; }

 private:
  friend class WebAuthenticationBroker;

  // Runs the handler if the session still waits; the handler is released before it runs, so it runs
  // once.
  void complete(std::optional<URL> callbackURL,
                std::optional<ASWebAuthenticationSessionError> error);

  const URL url_;
  const std::string callbackURLScheme_;
  const std::shared_ptr<WebAuthenticationBroker> broker_;
  CompletionHandler completionHandler_;
  std::weak_ptr<ASWebAuthenticationPresentationContextProviding> presentationContextProvider_;
  ASPresentationAnchor presentationAnchor_;
  bool started_ = false;
};

}  // namespace quorvane::authservices
