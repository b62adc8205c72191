/*
 * Keeps the single waiting sign-in and connects it to the browser opener. begin() cancels any
 * older waiting session, opens the new session's address and records it; end() forgets it when it
 * completes; handleCallbackURL() hands a matching callback to it. waiting_ and waitingRaw_ are set
 * and cleared together.
 */
#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"

#include "Platform/AuthenticationServices/ASWebAuthenticationSession.hpp"
#include "Platform/AuthenticationServices/XdgBrowserOpener.hpp"

#include <strings.h>

namespace quorvane::authservices {
namespace {

// Equal length first, so strncasecmp compares whole strings: "MyApp" matches "myapp", "myapp2"
// does not.
bool sameScheme(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

const char* ASWebAuthenticationSessionError::what() const noexcept {
  switch (code) {
    case Code::canceledLogin:
      return "The sign-in was cancelled.";
    case Code::presentationContextNotProvided:
      return "The sign-in has no window to show over.";
    case Code::presentationContextInvalid:
      return "The sign-in's window is not valid.";
  }
  // Reached only for a code value outside the enumeration.
  return "The sign-in failed.";
}

WebAuthenticationBroker::WebAuthenticationBroker(std::shared_ptr<BrowserOpener> opener)
    : opener_(std::move(opener)) {}

std::shared_ptr<WebAuthenticationBroker> WebAuthenticationBroker::shared() {
  // Built once, on first use, and shared by every session created with the default broker.
  static const auto broker =
      std::make_shared<WebAuthenticationBroker>(std::make_shared<XdgBrowserOpener>());
  return broker;
}

bool WebAuthenticationBroker::handleCallbackURL(const URL& callbackURL) {
  const std::shared_ptr<ASWebAuthenticationSession> session = waiting_.lock();
  const std::optional<std::string> scheme = callbackURL.scheme();
  // A callback for another scheme is left unanswered and the session keeps waiting.
  if (!session || !scheme || !sameScheme(*scheme, session->callbackURLScheme())) return false;
  session->complete(callbackURL, std::nullopt);
  return true;
}

std::optional<std::string> WebAuthenticationBroker::waitingCallbackScheme() const {
  const std::shared_ptr<ASWebAuthenticationSession> session = waiting_.lock();
  if (!session) return std::nullopt;
  return session->callbackURLScheme();
}

bool WebAuthenticationBroker::begin(const std::shared_ptr<ASWebAuthenticationSession>& session) {
  // The browser hands back one callback, and nothing in it says which sign-in it answers: only the
  // newest may wait. The one it replaces ends as cancelled rather than waiting for ever.
  if (const std::shared_ptr<ASWebAuthenticationSession> older = waiting_.lock()) {
    // Completing the older session calls end() on it, which clears waiting_ before the new one is
    // recorded.
    older->complete(std::nullopt, ASWebAuthenticationSessionError(
                                      ASWebAuthenticationSessionError::Code::canceledLogin));
  }
  // When the address cannot be opened, no session waits, not even the one just cancelled.
  if (!opener_->open(session->url())) return false;
  waiting_ = session;
  waitingRaw_ = session.get();
  return true;
}

void WebAuthenticationBroker::end(const ASWebAuthenticationSession* session) {
  // During a session's destruction waiting_ has already expired, so only the raw pointer still
  // tells whether the ending session is the waiting one.
  if (waitingRaw_ != session) return;
  waiting_.reset();
  waitingRaw_ = nullptr;
}

}  // namespace quorvane::authservices
