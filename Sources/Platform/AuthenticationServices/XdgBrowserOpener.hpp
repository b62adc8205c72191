// Opens addresses with the desktop's `xdg-open`, without waiting for the browser: xdg-open's own
// answer is awaited for a moment (`statusWait`), as one that fails (a desktop without a display
// exits 3) has opened nothing; one still running then is taken as opening (it may stay until the
// browser it started exits). The wait blocks the caller, at most that long.
#pragma once

#include <chrono>

#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"

namespace quorvane::authservices {

class XdgBrowserOpener final : public BrowserOpener {
 public:
  static constexpr std::chrono::milliseconds kStatusWait{2000};

  explicit XdgBrowserOpener(std::chrono::milliseconds statusWait = kStatusWait);

  // False when xdg-open is not installed, could not be started, or ended with a failure within the
  // wait; the log says which.
  [[nodiscard]] bool open(const URL& url) override;

 private:
  const std::chrono::milliseconds statusWait_;
};

}  // namespace quorvane::authservices
