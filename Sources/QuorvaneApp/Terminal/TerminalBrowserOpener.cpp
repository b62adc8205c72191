#include "QuorvaneApp/Terminal/TerminalBrowserOpener.hpp"

namespace quorvane {

TerminalBrowserOpener::TerminalBrowserOpener(std::shared_ptr<authservices::BrowserOpener> desktop,
                                             Say say)
    : desktop_(std::move(desktop)), say_(std::move(say)) {}

bool TerminalBrowserOpener::open(const URL& url) {
  if (!desktop_->open(url)) return false;
  say_("── the desktop is asked to open " + url.absoluteString());
  return true;
}

}  // namespace quorvane
