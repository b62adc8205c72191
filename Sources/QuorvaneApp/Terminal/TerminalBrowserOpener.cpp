#include "QuorvaneApp/Terminal/TerminalBrowserOpener.hpp"

namespace quorvane {

TerminalBrowserOpener::TerminalBrowserOpener(std::shared_ptr<authservices::BrowserOpener> desktop,
                                             Say say)
    : desktop_(std::move(desktop)), say_(std::move(say)) {}

bool TerminalBrowserOpener::open(const URL& url) {
  if (desktop_->open(url)) {
    say_("── the desktop is asked to open " + url.absoluteString());
    return true;
  }
  // Without a desktop (no xdg-open on a server, or one without a display) the person is the
  // browser: the sign-in waits for the callback they paste, rather than ending as refused.
  say_(
      "── the desktop could not open this address; follow it by hand, then paste the callback "
      "with callback <url>: " +
      url.absoluteString());
  return true;
}

}  // namespace quorvane
