#include "QuorvaneApp/WebShell/PopupNavigationDelegate.hpp"

#include "Platform/WebKit/WKWebView.hpp"

namespace quorvane {

void PopupNavigationDelegate::didCommitNavigation(webkit::WKWebView& webView) {
  if (!onCommit) return;
  const auto& url = webView.url();
  onCommit(webView, url ? url->host().value_or("") : "");
}

}  // namespace quorvane
