// The browser of sign-ins against a service elsewhere, on the terminal: it hands each address to
// the desktop's browser and says so in one line, as TerminalWorkspace does for the addresses it
// opens, since a browser that never comes up (an xdg-open that does nothing) would otherwise leave
// the person without the address to follow. The whole address is told, its state included: the
// state is this sign-in's one-time check, not a secret, and the address works only whole. A
// sign-in's address carries no token. An address the desktop could not open (no xdg-open, as on a
// server, or one that failed, as without a display) is told as one to follow by hand, and counts
// as opened: the person is the browser, and the sign-in waits for the callback they paste (the
// desktop's opener logs why it could not).
//
// Main thread only, as the broker that calls it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"

namespace quorvane {

class TerminalBrowserOpener final : public authservices::BrowserOpener {
 public:
  // Receives a line a person reads.
  using Say = std::function<void(const std::string& line)>;

  TerminalBrowserOpener(std::shared_ptr<authservices::BrowserOpener> desktop, Say say);

  // Always true: an address is at least told.
  [[nodiscard]] bool open(const URL& url) override;

 private:
  const std::shared_ptr<authservices::BrowserOpener> desktop_;
  const Say say_;
};

}  // namespace quorvane
