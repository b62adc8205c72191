// The user's browser, for sign-in tests: records every address it is asked to open and answers with
// the scripted result (true unless told otherwise). `followRedirects` then plays what a browser
// does with an address on the loopback service: it fetches it and follows Location headers until
// one leaves for the callback scheme, which is the URL the application would be handed.
#pragma once

#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"

#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvane::test {

class FakeBrowser final : public authservices::BrowserOpener {
 public:
  bool open(const URL& url) override;

  // The next open() answers `opened` (several queue up in order).
  void scriptOpen(bool opened) { openResults_.push_back(opened); }
  const std::vector<URL>& openedURLs() const { return opened_; }

  // The first Location (at most `maxHops` fetches of http addresses) whose scheme is
  // `callbackScheme`; absent when a hop answers anything but a redirect or the hops run out. A hop
  // that cannot be fetched (the service gone, or silent for minutes) fails the running test, naming
  // the address, and gives absent as well.
  static std::optional<URL> followRedirects(const URL& start, std::string_view callbackScheme,
                                            int maxHops = 10);

 private:
  std::vector<URL> opened_;
  std::deque<bool> openResults_;
};

}  // namespace quorvane::test
