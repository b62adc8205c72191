// What a web view tells the object that steers its navigations. Each method has the platform's
// default (allow, or nothing); the web view holds its delegate weakly and calls it on the main
// thread. A policy answer goes through the decision handler, so a delegate can answer first and
// act afterwards.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Foundation/NSError.hpp"
#include "Platform/WebKit/WKNavigationAction.hpp"

namespace quorvane::webkit {

class WKDownload;
class WKWebView;

class WKNavigationDelegate {
 public:
  using ActionDecision = std::function<void(WKNavigationActionPolicy)>;
  using ResponseDecision = std::function<void(WKNavigationResponsePolicy)>;

  virtual ~WKNavigationDelegate() = default;
  virtual void decidePolicyForNavigationAction(WKWebView&, const WKNavigationAction&,
                                               ActionDecision decisionHandler) {
    decisionHandler(WKNavigationActionPolicy::allow);
  }
  virtual void decidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse&,
                                                 ResponseDecision decisionHandler) {
    decisionHandler(WKNavigationResponsePolicy::allow);
  }
  // A navigation answered with `download` became this download; nobody saves it unless the
  // delegate makes itself (or another object) its delegate now.
  virtual void navigationActionDidBecomeDownload(WKWebView&, const WKNavigationAction&,
                                                 const std::shared_ptr<WKDownload>&) {}
  virtual void navigationResponseDidBecomeDownload(WKWebView&, const WKNavigationResponse&,
                                                   const std::shared_ptr<WKDownload>&) {}
  virtual void didCommitNavigation(WKWebView&) {}
  virtual void didFailProvisionalNavigation(WKWebView&, const NSError&) {}
};

}  // namespace quorvane::webkit
