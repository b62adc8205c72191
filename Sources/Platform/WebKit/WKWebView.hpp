// A headless web view: a view of the window's tree with a configuration (the user-content
// controller with its user scripts and message handlers, and the website data store), a navigation
// delegate and an interface delegate, a back-forward history and the URL of the committed document.
// No page runs here. Native code loads requests and HTML, goes back, forward and reloads as on the
// platform; every navigation asks the navigation delegate first, and then waits, provisional, until
// a test plays the network: `commitNavigation`, `receiveResponse`, `failProvisionalNavigation`. A
// test also plays the page: links it follows (`simulateNavigationAction`), windows it opens,
// panels it runs, media it asks for, messages it posts. The scripts native code runs in the page
// are recorded in order, so tests read exactly what the page would receive; only the most recent
// ones are kept, as a recording feeds the page scripts for as long as it runs.
//
// Created with `create`, held by `std::shared_ptr`; delegates are held weakly. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSView.hpp"
#include "Platform/Foundation/NSError.hpp"
#include "Platform/Foundation/URLRequest.hpp"
#include "Platform/WebKit/WKDownload.hpp"
#include "Platform/WebKit/WKNavigationDelegate.hpp"
#include "Platform/WebKit/WKUIDelegate.hpp"
#include "Platform/WebKit/WKUserContentController.hpp"
#include "Platform/WebKit/WKWebsiteDataStore.hpp"

namespace quorvane::webkit {

enum class WKContentWorld { page, defaultClient };

// Copying a configuration shares its content controller and data store, as the copy the platform
// hands to a popup does.
struct WKWebViewConfiguration {
  std::shared_ptr<WKUserContentController> userContentController =
      std::make_shared<WKUserContentController>();
  std::shared_ptr<WKWebsiteDataStore> websiteDataStore = WKWebsiteDataStore::defaultDataStore();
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

// One load native code started, in order.
struct WKLoad {
  enum class Kind { request, html, reload, back, forward };
  Kind kind = Kind::request;
  std::optional<URLRequest> request;  // request and reload
  std::string html;                   // html only
  std::optional<URL> baseURL;         // html only
  bool operator==(const WKLoad&) const = default;
};

class WKWebView : public appkit::NSView {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  using Completion = std::function<void()>;

  // Keeps an observation of a Boolean property; dropping it ends the observation.
  class Observation {
   public:
    Observation() = default;
    explicit Observation(std::shared_ptr<std::function<void(bool)>> callback)
        : callback_(std::move(callback)) {}
    bool isActive() const { return callback_ != nullptr; }

   private:
    std::shared_ptr<std::function<void(bool)>> callback_;
  };

  // The address of a document loaded from HTML without a base URL.
  static const URL& aboutBlank();

  static std::shared_ptr<WKWebView> create(WKWebViewConfiguration configuration,
                                           appkit::NSRect frame = {});
  WKWebView(PrivateTag, WKWebViewConfiguration configuration, appkit::NSRect frame);

  std::shared_ptr<WKWebView> sharedWebView();
  const WKWebViewConfiguration& configuration() const { return configuration_; }

  // --- delegates and properties ---
  std::shared_ptr<WKNavigationDelegate> navigationDelegate() const {
    return navigationDelegate_.lock();
  }
  void setNavigationDelegate(const std::shared_ptr<WKNavigationDelegate>& delegate) {
    navigationDelegate_ = delegate;
  }
  std::shared_ptr<WKUIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
  void setUIDelegate(const std::shared_ptr<WKUIDelegate>& delegate) { uiDelegate_ = delegate; }
  bool allowsBackForwardNavigationGestures() const { return backForwardGestures_; }
  void setAllowsBackForwardNavigationGestures(bool allows) { backForwardGestures_ = allows; }
  // The "drawsBackground" key; false leaves the view transparent until the page paints.
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws) { drawsBackground_ = draws; }

  // --- navigation ---
  // The committed document's address; absent before the first commit.
  const std::optional<URL>& url() const { return url_; }
  // The HTML of the committed document when it was loaded from HTML.
  const std::optional<std::string>& htmlContent() const { return html_; }
  bool isLoading() const { return provisional_.has_value(); }
  bool canGoBack() const { return historyIndex_ > 0; }
  bool canGoForward() const { return historyIndex_ + 1 < static_cast<int>(history_.size()); }
  // The value now, then every change, until the observation is dropped.
  [[nodiscard]] Observation observeCanGoBack(std::function<void(bool)> callback);
  [[nodiscard]] Observation observeCanGoForward(std::function<void(bool)> callback);
  void load(URLRequest request);
  // A document from HTML; without a base URL its address is about:blank. It commits once allowed.
  void loadHTMLString(std::string html, std::optional<URL> baseURL);
  void reload();
  void goBack();
  void goForward();
  const std::vector<WKLoad>& loads() const { return loads_; }

  // --- scripts ---
  // Runs the source in the page. The result and any script error reach the completion handler only.
  void evaluateJavaScript(std::string source, Completion completion = nullptr);
  // Runs the source as the body of an async function whose parameters are the named arguments:
  // values travel as values and are never spliced into the source. No frame means the main frame.
  void callAsyncJavaScript(std::string body, JSValue::Object arguments, bool mainFrame,
                           WKContentWorld world, Completion completion = nullptr);
  // The most recent scripts, oldest first: at most kKeptScripts.
  static constexpr std::size_t kKeptScripts = 256;
  const std::deque<WKIssuedScript>& issuedScripts() const { return issued_; }
  // Every script run since the web view was made, kept or not: the first kept one is number
  // issuedScriptCount() - issuedScripts().size().
  std::uint64_t issuedScriptCount() const { return issuedCount_; }
  void clearIssuedScripts() { issued_.clear(); }

  // --- the network, played by tests ---
  // The provisional navigation's address, if one is waiting.
  const std::optional<URL>& provisionalURL() const { return provisional_; }
  // The provisional navigation commits: it becomes the document and enters the history. A server
  // redirect the navigation followed commits at `redirectedTo` instead.
  void commitNavigation(std::optional<URL> redirectedTo = std::nullopt);
  // An answer for a frame's navigation: asks the delegate; for the main frame, allow keeps the
  // navigation waiting for its commit, cancel and download end it. Answers the decision.
  WKNavigationResponsePolicy receiveResponse(const WKNavigationResponse& response);
  // The provisional navigation fails before it commits.
  void failProvisionalNavigation(const NSError& error);
  // Downloads started from this view's navigations, in order.
  const std::vector<std::shared_ptr<WKDownload>>& downloads() const { return downloads_; }

  // --- the page, played by tests ---
  // A navigation the page starts (a link, a form, a frame's load): asks the delegate; an allowed
  // main-frame navigation becomes provisional. Answers the decision.
  WKNavigationActionPolicy simulateNavigationAction(const WKNavigationAction& action);
  // The page opens a window: asks the interface delegate for a web view and loads the request into
  // it. Answers the new web view, or nullptr.
  std::shared_ptr<WKWebView> simulateWindowOpen(const std::optional<URL>& url,
                                                const WKWindowFeatures& features);
  // The page closes itself (window.close()).
  void simulateClose();
  void runAlert(const std::string& message, std::function<void()> done);
  void runConfirm(const std::string& message, std::function<void(bool)> done);
  void runPrompt(const std::string& prompt, const std::optional<std::string>& defaultText,
                 std::function<void(std::optional<std::string>)> done);
  void runOpenPanel(const WKOpenPanelParameters& parameters,
                    std::function<void(std::optional<std::vector<URL>>)> done);
  void requestMediaCapture(const WKSecurityOrigin& origin, WKMediaCaptureType type,
                           std::function<void(WKPermissionDecision)> done);
  // The page of this web view posts `body` to the handler `name` from a frame.
  void postMessageFromPage(const std::string& name, JSValue body, WKFrameInfo frame);

  // --- view ---
  // The page takes the press; it never reaches the window behind the view.
  void mouseDown(const appkit::NSEvent& event) override;
  void draw(appkit::NSRect dirtyRect, cg::CGContext& context) override;
  std::string kind() const override { return "WKWebView"; }

 protected:
  void describe(appkit::DumpLine& line) const override;

 private:
  using Observers = std::vector<std::weak_ptr<std::function<void(bool)>>>;

  WKFrameInfo mainFrame() const;
  void startNavigation(std::optional<URL> url, bool shouldPerformDownload);
  void moveInHistory(int step);
  Observation observe(Observers& observers, bool now, std::function<void(bool)> callback);
  void notify(bool backBefore, bool forwardBefore);
  void didCommit();
  void record(WKIssuedScript script);

  WKWebViewConfiguration configuration_;
  std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
  std::weak_ptr<WKUIDelegate> uiDelegate_;
  bool backForwardGestures_ = false;
  bool drawsBackground_ = true;
  std::optional<URL> url_;
  std::optional<std::string> html_;
  std::optional<URL> provisional_;
  std::optional<std::string> provisionalHTML_;
  std::vector<URL> history_;
  int historyIndex_ = -1;
  Observers backObservers_;
  Observers forwardObservers_;
  std::vector<WKLoad> loads_;
  std::deque<WKIssuedScript> issued_;
  std::uint64_t issuedCount_ = 0;
  std::vector<std::shared_ptr<WKDownload>> downloads_;
};

}  // namespace quorvane::webkit
