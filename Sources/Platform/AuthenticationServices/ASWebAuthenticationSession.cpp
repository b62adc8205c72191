/*
 * Implements the browser sign-in session: start() checks the session, gets a window from the
 * provider and hands the session to the broker, and complete() ends it at most once. The broker
 * calls complete() with the callback URL; cancel() and the destructor call it with canceledLogin.
 * Whether a session still waits follows from started_ being set and completionHandler_ still being
 * held.
 */
#include "Platform/AuthenticationServices/ASWebAuthenticationSession.hpp"

#include <strings.h>

namespace quorvane::authservices {
namespace {

// Compared without regard to case, so "HTTPS" counts; a URL without a scheme is not a web address.
bool isWebAddress(const URL& url) {
  const std::optional<std::string> scheme = url.scheme();
  return scheme && (::strcasecmp(scheme->c_str(), "http") == 0 ||
                    ::strcasecmp(scheme->c_str(), "https") == 0);
}

}  // namespace

std::shared_ptr<ASWebAuthenticationSession> ASWebAuthenticationSession::create(
    URL url, std::string callbackURLScheme, CompletionHandler completionHandler,
    std::shared_ptr<WebAuthenticationBroker> broker) {
  return std::make_shared<ASWebAuthenticationSession>(
      PrivateTag{}, std::move(url), std::move(callbackURLScheme), std::move(completionHandler),
      std::move(broker));
}

ASWebAuthenticationSession::ASWebAuthenticationSession(
    PrivateTag, URL url, std::string callbackURLScheme, CompletionHandler completionHandler,
    std::shared_ptr<WebAuthenticationBroker> broker)
    : url_(std::move(url)),
      callbackURLScheme_(std::move(callbackURLScheme)),
      broker_(std::move(broker)),
      completionHandler_(std::move(completionHandler)) {}

// complete() returns at once unless the session started and its handler is still held, so only a
// waiting session calls its handler here.
ASWebAuthenticationSession::~ASWebAuthenticationSession() {
  // Dropping a session that still waits (its owner started a newer one) must not leave its caller
  // waiting for ever: it ends as cancelled, as if the user had closed the sign-in.
  complete(std::nullopt,
           ASWebAuthenticationSessionError(ASWebAuthenticationSessionError::Code::canceledLogin));
}

bool ASWebAuthenticationSession::start() {
  // The cheap checks on the session itself come first, so the provider is asked only for a session
  // that could open.
  if (started_ || callbackURLScheme_.empty() || !isWebAddress(url_)) return false;
  const auto provider = presentationContextProvider_.lock();
  if (!provider) return false;
  ASPresentationAnchor anchor = provider->presentationAnchor(*this);
  if (!anchor) return false;
  // Set before begin(), so a session whose opener failed stays marked as started and a second
  // start() returns false.
  started_ = true;
  if (broker_->begin(shared_from_this())) {
    presentationAnchor_ = std::move(anchor);
    return true;
  }
  completionHandler_ = nullptr;  // never started: it never completes
  return false;
}

void ASWebAuthenticationSession::cancel() {
  complete(std::nullopt,
           ASWebAuthenticationSessionError(ASWebAuthenticationSessionError::Code::canceledLogin));
}

void ASWebAuthenticationSession::complete(std::optional<URL> callbackURL,
                                          std::optional<ASWebAuthenticationSessionError> error) {
  if (!started_ || !completionHandler_) return;
  // The broker forgets this session before the handler runs, so a handler that starts a new
  // session does not cancel it.
  broker_->end(this);
  // Moved out and cleared first, so a cancel() or destructor reached from inside the handler finds
  // nothing to run.
  CompletionHandler handler = std::move(completionHandler_);
  completionHandler_ = nullptr;
  handler(std::move(callbackURL), std::move(error));
}

}  // namespace quorvane::authservices
