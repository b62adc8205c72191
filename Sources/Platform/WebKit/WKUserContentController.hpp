// The part of a web view's configuration that joins page script and native code: user scripts
// injected into documents, and script-message handlers registered by name (the page posts through
// window.webkit.messageHandlers.<name>.postMessage). Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.hpp"
#include "Platform/WebKit/JSValue.hpp"

namespace quorvane::webkit {

class WKWebView;
class WKUserContentController;

enum class WKUserScriptInjectionTime { atDocumentStart, atDocumentEnd };

struct WKUserScript {
  std::string source;
  WKUserScriptInjectionTime injectionTime = WKUserScriptInjectionTime::atDocumentStart;
  bool forMainFrameOnly = true;
  bool operator==(const WKUserScript&) const = default;
};

// The frame a message came from.
struct WKFrameInfo {
  bool isMainFrame = true;
  std::optional<URL> requestURL;  // the URL of the frame's current request, when it has one
};

struct WKScriptMessage {
  std::string name;  // the handler it was posted to
  JSValue body;
  WKFrameInfo frameInfo;
  std::weak_ptr<WKWebView> webView;  // the web view whose page posted it
};

class WKScriptMessageHandler {
 public:
  virtual ~WKScriptMessageHandler() = default;
  virtual void userContentController(WKUserContentController& controller,
                                     const WKScriptMessage& message) = 0;
};

class WKUserContentController {
 public:
  void addUserScript(WKUserScript script) { userScripts_.push_back(std::move(script)); }
  const std::vector<WKUserScript>& userScripts() const { return userScripts_; }

  // Keeps the handler until it is removed, as the platform does (callers break the cycle on
  // teardown).
  void add(std::shared_ptr<WKScriptMessageHandler> handler, const std::string& name);
  void removeScriptMessageHandler(const std::string& name) { handlers_.erase(name); }
  bool hasHandler(const std::string& name) const { return handlers_.count(name) != 0; }

  // What the page's postMessage does: hands the message to the handler registered under its name,
  // on the calling (main) thread. A name without a handler is dropped, as in the page it would
  // throw.
  void deliver(const WKScriptMessage& message);

 private:
  std::vector<WKUserScript> userScripts_;
  std::map<std::string, std::shared_ptr<WKScriptMessageHandler>> handlers_;
};

}  // namespace quorvane::webkit
