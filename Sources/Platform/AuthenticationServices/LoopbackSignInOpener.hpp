// The browser for sign-ins against a service on this machine (the development server): an address
// on loopback is fetched the way a browser would, following its redirects until one leaves for a
// scheme other than http or https; that address is handed to the broker as the callback, so the
// sign-in completes without a person. Any other address goes to the fallback opener (the desktop's
// browser), where the person signs in and the callback comes back through the desktop.
//
// Main thread only: the fetches to loopback run in open() with a short timeout per hop; the
// callback is delivered at a later turn of the main loop, once the session waits for it.
#pragma once

#include <memory>

#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"

namespace quorvane {
class MainLoop;
}

namespace quorvane::authservices {

class LoopbackSignInOpener final : public BrowserOpener {
 public:
  // `loop` outlives the opener.
  LoopbackSignInOpener(MainLoop& loop, std::shared_ptr<BrowserOpener> fallback);

  // The broker that receives the callbacks (it holds this opener, so it is held weakly).
  void attach(std::weak_ptr<WebAuthenticationBroker> broker) { broker_ = std::move(broker); }

  // False when a loopback address did not lead to a callback within 10 hops, or the fallback
  // failed.
  [[nodiscard]] bool open(const URL& url) override;

  // Whether the address is http on 127.0.0.0/8, "localhost" or ::1.
  static bool isLoopback(const URL& url);

 private:
  MainLoop& loop_;
  const std::shared_ptr<BrowserOpener> fallback_;
  std::weak_ptr<WebAuthenticationBroker> broker_;
};

}  // namespace quorvane::authservices
