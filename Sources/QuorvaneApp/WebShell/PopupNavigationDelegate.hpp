// The navigation delegate shared by the popups of one web window: popups get no navigation policy
// (sign-in flows pass through other sites), only their window's title follows the host of each
// page that commits in them. Held by `std::shared_ptr` by its window controller; web views hold it
// weakly. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "Platform/WebKit/WKNavigationDelegate.hpp"

namespace quorvane {

class PopupNavigationDelegate final : public webkit::WKNavigationDelegate {
 public:
  // Called with the popup web view and its committed page's host ("" without one).
  std::function<void(webkit::WKWebView&, const std::string&)> onCommit;

  void didCommitNavigation(webkit::WKWebView& webView) override;
};

}  // namespace quorvane
