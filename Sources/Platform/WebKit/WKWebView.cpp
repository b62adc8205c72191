#include "Platform/WebKit/WKWebView.hpp"

namespace quorvane::webkit {

std::shared_ptr<WKWebView> WKWebView::create(WKWebViewConfiguration configuration) {
  return std::shared_ptr<WKWebView>(new WKWebView(std::move(configuration)));
}

void WKWebView::evaluateJavaScript(std::string source, Completion completion) {
  WKIssuedScript script;
  script.kind = WKIssuedScript::Kind::evaluate;
  script.source = std::move(source);
  script.hasCompletionHandler = completion != nullptr;
  issued_.push_back(std::move(script));
  if (completion) completion();
}

void WKWebView::callAsyncJavaScript(std::string body, JSValue::Object arguments, bool mainFrame,
                                    WKContentWorld world, Completion completion) {
  WKIssuedScript script;
  script.kind = WKIssuedScript::Kind::callAsync;
  script.source = std::move(body);
  script.arguments = std::move(arguments);
  script.world = world;
  script.mainFrame = mainFrame;
  script.hasCompletionHandler = completion != nullptr;
  issued_.push_back(std::move(script));
  if (completion) completion();
}

void WKWebView::postMessageFromPage(const std::string& name, JSValue body, WKFrameInfo frame) {
  const auto self = std::static_pointer_cast<WKWebView>(shared_from_this());
  WKScriptMessage message{name, std::move(body), std::move(frame), self};
  configuration_.userContentController->deliver(message);
}

}  // namespace quorvane::webkit
