#include "Platform/WebKit/WKUserContentController.hpp"

namespace quorvane::webkit {

void WKUserContentController::add(std::shared_ptr<WKScriptMessageHandler> handler,
                                  const std::string& name) {
  handlers_[name] = std::move(handler);
}

void WKUserContentController::deliver(const WKScriptMessage& message) {
  const auto it = handlers_.find(message.name);
  if (it == handlers_.end()) return;
  // Hold the handler for the call: it may unregister itself while handling.
  const std::shared_ptr<WKScriptMessageHandler> handler = it->second;
  handler->userContentController(*this, message);
}

}  // namespace quorvane::webkit
