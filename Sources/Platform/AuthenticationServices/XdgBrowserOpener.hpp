// Opens addresses with the desktop's `xdg-open`, without waiting for the browser.
#pragma once

#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"

namespace quorvane::authservices {

class XdgBrowserOpener final : public BrowserOpener {
 public:
  // False when xdg-open is not installed or could not be started.
  [[nodiscard]] bool open(const URL& url) override;
};

}  // namespace quorvane::authservices
