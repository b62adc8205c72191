// A headless web view: it has an identity, a configuration whose user-content controller carries
// user scripts and message handlers, and it records, in order, every script native code asks it to
// run, so tests read exactly what the page would receive. No page runs here; a test plays the page
// by posting messages through `postMessageFromPage`. It is a view of the headless toolkit, so a
// window's content can hold it, pinned like any view, and dumps show it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSView.hpp"
#include "Platform/WebKit/WKUserContentController.hpp"

namespace quorvane::webkit {

enum class WKContentWorld { page, defaultClient };

struct WKWebViewConfiguration {
  std::shared_ptr<WKUserContentController> userContentController =
      std::make_shared<WKUserContentController>();
};

// One script the web view was asked to run.
struct WKIssuedScript {
  enum class Kind { evaluate, callAsync };
  Kind kind = Kind::evaluate;
  std::string source;
  JSValue::Object arguments;  // callAsync only
  WKContentWorld world = WKContentWorld::page;
  bool mainFrame = true;
  bool hasCompletionHandler = false;
  bool operator==(const WKIssuedScript&) const = default;
};

class WKWebView : public appkit::NSView {
 public:
  using Completion = std::function<void()>;

  static std::shared_ptr<WKWebView> create(WKWebViewConfiguration configuration);

  const WKWebViewConfiguration& configuration() const { return configuration_; }

  // Runs the source in the page. The result and any script error reach the completion handler only.
  void evaluateJavaScript(std::string source, Completion completion = nullptr);
  // Runs the source as the body of an async function whose parameters are the named arguments:
  // values travel as values and are never spliced into the source. No frame means the main frame.
  void callAsyncJavaScript(std::string body, JSValue::Object arguments, bool mainFrame,
                           WKContentWorld world, Completion completion = nullptr);

  const std::vector<WKIssuedScript>& issuedScripts() const { return issued_; }
  void clearIssuedScripts() { issued_.clear(); }

  // Test driver: the page of this web view posts `body` to the handler `name` from a frame.
  void postMessageFromPage(const std::string& name, JSValue body, WKFrameInfo frame);

  std::string kind() const override { return "WKWebView"; }

 private:
  explicit WKWebView(WKWebViewConfiguration configuration)
      : configuration_(std::move(configuration)) {}

  WKWebViewConfiguration configuration_;
  std::vector<WKIssuedScript> issued_;
};

}  // namespace quorvane::webkit
