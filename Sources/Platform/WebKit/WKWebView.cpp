/*
 * Implements the headless web view. Loads and reloads go through startNavigation, which asks the
 * navigation delegate for a policy; an allowed main-frame navigation leaves its URL provisional.
 * commitNavigation moves the provisional URL and HTML into the committed document, cuts the
 * forward history, appends the entry and tells the back and forward observers; the response and
 * failure paths clear the provisional state instead. History moves skip the delegate and commit
 * directly. Interface calls go to the UI delegate, or answer with the values WKUIDelegate's
 * defaults give; page messages go to the configuration's content controller; scripts are only
 * recorded, in a bounded queue.
 */
#include "Platform/WebKit/WKWebView.hpp"

#include <utility>

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSAttributedString.hpp"
#include "Platform/AppKit/NSColor.hpp"

namespace quorvane::webkit {

const URL& WKWebView::aboutBlank() {
  // Parsed on the first call and shared by every caller after it.
  static const URL blank = *URL::fromString("about:blank");
  return blank;
}

std::shared_ptr<WKWebView> WKWebView::create(WKWebViewConfiguration configuration,
                                             appkit::NSRect frame) {
  // PrivateTag is private to the class, so outside code can only get a view here, already owned by
  // a shared_ptr, which sharedWebView relies on.
  return std::make_shared<WKWebView>(PrivateTag{}, std::move(configuration), frame);
}

WKWebView::WKWebView(PrivateTag, WKWebViewConfiguration configuration, appkit::NSRect frame)
    : NSView(frame), configuration_(std::move(configuration)) {}

std::shared_ptr<WKWebView> WKWebView::sharedWebView() {
  // WKWebView does not derive from enable_shared_from_this itself, so shared_from_this comes from
  // the NSView side and is cast back to the derived type; this holds only because create builds
  // the view through make_shared.
  return std::static_pointer_cast<WKWebView>(shared_from_this());
}

// The main frame is reported at the committed URL, not the provisional one; before the first
// commit its requestURL is empty.
WKFrameInfo WKWebView::mainFrame() const { return WKFrameInfo{true, url_}; }

// --- navigation ---

WKWebView::Observation WKWebView::observe(Observers& observers, bool now,
                                          std::function<void(bool)> callback) {
  // The callback lives on the heap so that the Observation holds the only strong reference; the
  // list keeps weak ones, so dropping the Observation ends delivery.
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(callback));
  // Registered before its first call, so a change made during that call already reaches this
  // callback.
  observers.push_back(shared);
  (*shared)(now);
  return Observation(shared);
}

WKWebView::Observation WKWebView::observeCanGoBack(std::function<void(bool)> callback) {
  return observe(backObservers_, canGoBack(), std::move(callback));
}

WKWebView::Observation WKWebView::observeCanGoForward(std::function<void(bool)> callback) {
  return observe(forwardObservers_, canGoForward(), std::move(callback));
}

// Takes the values captured before a history change, and each list hears only when its value
// flipped. E.g. at index 1 of 3 going to 2, back stays true (no call) and forward goes from true
// to false (forward observers get false).
void WKWebView::notify(bool backBefore, bool forwardBefore) {
  const auto tell = [](Observers& observers, bool value) {
    // Dropped observations are pruned here, so the lists do not grow with them.
    std::erase_if(observers, [](const auto& weak) { return weak.expired(); });
    const Observers current = observers;  // a callback may add or drop observations
    for (const auto& weak : current) {
      if (const auto callback = weak.lock()) (*callback)(value);
    }
  };
  if (canGoBack() != backBefore) tell(backObservers_, canGoBack());
  if (canGoForward() != forwardBefore) tell(forwardObservers_, canGoForward());
}

void WKWebView::load(URLRequest request) {
  // Logged before the delegate decides, so a cancelled load still appears in loads().
  loads_.push_back(WKLoad{WKLoad::Kind::request, request, {}, {}});
  // A URL load carries no HTML, so HTML left by an earlier uncommitted HTML load must not ride
  // into this commit.
  provisionalHTML_.reset();
  startNavigation(request.url, false);
}

void WKWebView::loadHTMLString(std::string html, std::optional<URL> baseURL) {
  // The log takes a copy of html before the next line moves it; the other order would log an empty
  // string.
  loads_.push_back(WKLoad{WKLoad::Kind::html, std::nullopt, html, baseURL});
  provisionalHTML_ = std::move(html);
  // After this call, provisional_ alone could be left over from an earlier waiting load, but
  // provisionalHTML_ is cleared by any main-frame decision other than allow, so both set means
  // this load was allowed synchronously. A delegate that answers later leaves it waiting for
  // commitNavigation.
  startNavigation(baseURL.value_or(aboutBlank()), false);
  // HTML needs no network: an allowed load commits at once.
  if (provisional_ && provisionalHTML_) commitNavigation();
}

void WKWebView::reload() {
  // Nothing committed yet, so there is nothing to reload and nothing is logged.
  if (!url_) return;
  loads_.push_back(WKLoad{WKLoad::Kind::reload, URLRequest(*url_), {}, {}});
  // A document from HTML reloads its committed HTML and commits at once, like loadHTMLString; a
  // URL document has no HTML and waits for the network.
  provisionalHTML_ = html_;
  startNavigation(*url_, false);
  if (provisional_ && provisionalHTML_) commitNavigation();
}

void WKWebView::goBack() {
  // Only real moves are logged; at the start of history the call does nothing.
  if (!canGoBack()) return;
  loads_.push_back(WKLoad{WKLoad::Kind::back, std::nullopt, {}, {}});
  moveInHistory(-1);
}

void WKWebView::goForward() {
  if (!canGoForward()) return;
  loads_.push_back(WKLoad{WKLoad::Kind::forward, std::nullopt, {}, {}});
  moveInHistory(+1);
}

// History moves skip the navigation delegate and commit at once: the entry's URL becomes the
// document, its HTML is dropped because history keeps only URLs, and any waiting provisional
// navigation is abandoned.
void WKWebView::moveInHistory(int step) {
  const bool back = canGoBack();
  const bool forward = canGoForward();
  // step is +1 or -1 and both callers checked canGoBack or canGoForward first, so the index stays
  // within history_.
  historyIndex_ += step;
  url_ = history_[static_cast<std::size_t>(historyIndex_)];
  html_.reset();
  provisional_.reset();
  notify(back, forward);
  didCommit();
}

void WKWebView::startNavigation(std::optional<URL> url, bool shouldPerformDownload) {
  WKNavigationAction action{url, mainFrame(), mainFrame(), shouldPerformDownload};
  simulateNavigationAction(action);
}

WKNavigationActionPolicy WKWebView::simulateNavigationAction(const WKNavigationAction& action) {
  // Shared by this function and the policy lambda, which the delegate may keep and call later. A
  // late answer still has its effects, but this function has already reported cancel.
  auto decided = std::make_shared<std::optional<WKNavigationActionPolicy>>();
  // Holds the view strongly, so a delegate that keeps the handler keeps the view alive until it
  // answers.
  const auto apply = [self = sharedWebView(), action, decided](WKNavigationActionPolicy policy) {
    if (decided->has_value()) return;  // a decision handler answers once
    *decided = policy;
    // A navigation with no target frame, such as one for a new window, is not main-frame, so allow
    // makes nothing provisional.
    const bool mainFrame = action.targetFrame && action.targetFrame->isMainFrame;
    if (policy == WKNavigationActionPolicy::allow && mainFrame) {
      self->provisional_ = action.url;
    } else if (policy == WKNavigationActionPolicy::download) {
      const auto download = WKDownload::create(action.url, self);
      self->downloads_.push_back(download);
      if (const auto delegate = self->navigationDelegate()) {
        delegate->navigationActionDidBecomeDownload(*self, action, download);
      }
    }
    // Any main-frame answer other than allow drops pending HTML, which is how loadHTMLString and
    // reload learn to skip their commit.
    if (policy != WKNavigationActionPolicy::allow && mainFrame) self->provisionalHTML_.reset();
  };
  if (const auto delegate = navigationDelegate()) {
    delegate->decidePolicyForNavigationAction(*this, action, apply);
  } else {
    apply(WKNavigationActionPolicy::allow);
  }
  // Only a synchronous answer is reported; no answer yet reads as cancel.
  return decided->value_or(WKNavigationActionPolicy::cancel);
}

void WKWebView::commitNavigation(std::optional<URL> redirectedTo) {
  // A commit with no waiting navigation is ignored.
  if (!provisional_) return;
  const bool back = canGoBack();
  const bool forward = canGoForward();
  url_ = std::exchange(provisional_, std::nullopt);
  if (redirectedTo) url_ = std::move(redirectedTo);
  html_ = std::exchange(provisionalHTML_, std::nullopt);
  // Committing from the middle of history drops the forward entries. E.g. [a,b,c] at index 0,
  // committing d gives [a,d] at index 1, so back turns true and forward false. Before the first
  // commit the index is -1 and the erase covers the whole (empty) list.
  history_.erase(history_.begin() + (historyIndex_ + 1), history_.end());
  history_.push_back(*url_);
  historyIndex_ = static_cast<int>(history_.size()) - 1;
  // Observers hear the new back and forward state before the delegate hears of the commit.
  notify(back, forward);
  didCommit();
}

void WKWebView::didCommit() {
  if (const auto delegate = navigationDelegate()) delegate->didCommitNavigation(*this);
}

WKNavigationResponsePolicy WKWebView::receiveResponse(const WKNavigationResponse& response) {
  // Same single-answer slot as for navigation actions: a late answer reads as cancel to the
  // caller.
  auto decided = std::make_shared<std::optional<WKNavigationResponsePolicy>>();
  const auto apply = [self = sharedWebView(), response,
                      decided](WKNavigationResponsePolicy policy) {
    if (decided->has_value()) return;
    *decided = policy;
    // For the main frame, any answer but allow ends the waiting navigation; subframe responses
    // never touch it.
    if (policy != WKNavigationResponsePolicy::allow && response.isForMainFrame) {
      self->provisional_.reset();
    }
    if (policy != WKNavigationResponsePolicy::download) return;
    const auto download = WKDownload::create(response.response.url, self);
    self->downloads_.push_back(download);
    if (const auto delegate = self->navigationDelegate()) {
      delegate->navigationResponseDidBecomeDownload(*self, response, download);
    }
  };
  if (const auto delegate = navigationDelegate()) {
    delegate->decidePolicyForNavigationResponse(*this, response, apply);
  } else {
    apply(WKNavigationResponsePolicy::allow);
  }
  return decided->value_or(WKNavigationResponsePolicy::cancel);
}

void WKWebView::failProvisionalNavigation(const NSError& error) {
  // A copy, so the caller's error is untouched; the failing URL comes from the provisional
  // navigation only when the error gives none.
  NSError failure = error;
  if (!failure.failingURL) failure.failingURL = provisional_;
  // Cleared before the delegate hears, so it sees a view that is no longer loading.
  provisional_.reset();
  provisionalHTML_.reset();
  if (const auto delegate = navigationDelegate()) {
    delegate->didFailProvisionalNavigation(*this, failure);
  }
}

// --- scripts ---

void WKWebView::evaluateJavaScript(std::string source, Completion completion) {
  WKIssuedScript script;
  script.kind = WKIssuedScript::Kind::evaluate;
  script.source = std::move(source);
  // Records whether a handler was given; the handler is then run before return with no result,
  // since no page runs.
  script.hasCompletionHandler = completion != nullptr;
  record(std::move(script));
  if (completion) completion();
}

void WKWebView::callAsyncJavaScript(std::string body, JSValue::Object arguments, bool mainFrame,
                                    WKContentWorld world, Completion completion) {
  WKIssuedScript script;
  script.kind = WKIssuedScript::Kind::callAsync;
  script.source = std::move(body);
  // Arguments are kept apart from the body, so a test can check that values never reached the
  // source text.
  script.arguments = std::move(arguments);
  script.world = world;
  script.mainFrame = mainFrame;
  script.hasCompletionHandler = completion != nullptr;
  record(std::move(script));
  if (completion) completion();
}

void WKWebView::record(WKIssuedScript script) {
  // At kKeptScripts the oldest record is dropped while the count keeps growing: after 257 scripts,
  // 256 are kept and the oldest kept one is number 257 - 256 = 1.
  if (issued_.size() == kKeptScripts) issued_.pop_front();
  issued_.push_back(std::move(script));
  ++issuedCount_;
}

// --- the page ---

std::shared_ptr<WKWebView> WKWebView::simulateWindowOpen(const std::optional<URL>& url,
                                                         const WKWindowFeatures& features) {
  // With no interface delegate, the page's window.open gets no window.
  const auto delegate = uiDelegate();
  if (!delegate) return nullptr;
  const WKNavigationAction action{url, mainFrame(), std::nullopt, false};
  auto popup = delegate->createWebView(*this, configuration_, action, features);
  // The popup loads through its own load, so its own navigation delegate decides; with no URL
  // nothing is loaded.
  if (popup && url) popup->load(URLRequest(*url));
  return popup;
}

void WKWebView::simulateClose() {
  if (const auto delegate = uiDelegate()) delegate->webViewDidClose(*this);
}

// With no delegate, done is called at once, as the delegate's default does; the other panels below
// answer in the same way.
void WKWebView::runAlert(const std::string& message, std::function<void()> done) {
  if (const auto delegate = uiDelegate()) {
    delegate->runJavaScriptAlertPanel(*this, message, mainFrame(), std::move(done));
  } else {
    done();
  }
}

void WKWebView::runConfirm(const std::string& message, std::function<void(bool)> done) {
  if (const auto delegate = uiDelegate()) {
    delegate->runJavaScriptConfirmPanel(*this, message, mainFrame(), std::move(done));
  } else {
    done(false);
  }
}

void WKWebView::runPrompt(const std::string& prompt, const std::optional<std::string>& defaultText,
                          std::function<void(std::optional<std::string>)> done) {
  if (const auto delegate = uiDelegate()) {
    delegate->runJavaScriptTextInputPanel(*this, prompt, defaultText, mainFrame(), std::move(done));
  } else {
    done(std::nullopt);
  }
}

void WKWebView::runOpenPanel(const WKOpenPanelParameters& parameters,
                             std::function<void(std::optional<std::vector<URL>>)> done) {
  if (const auto delegate = uiDelegate()) {
    delegate->runOpenPanel(*this, parameters, mainFrame(), std::move(done));
  } else {
    done(std::nullopt);
  }
}

// With no delegate, the request is denied before return, as WKUIDelegate's default does.
void WKWebView::requestMediaCapture(const WKSecurityOrigin& origin, WKMediaCaptureType type,
                                    std::function<void(WKPermissionDecision)> done) {
  if (const auto delegate = uiDelegate()) {
    delegate->requestMediaCapturePermission(*this, origin, mainFrame(), type, std::move(done));
  } else {
    done(WKPermissionDecision::deny);
  }
}

void WKWebView::postMessageFromPage(const std::string& name, JSValue body, WKFrameInfo frame) {
  // The message holds the view weakly, so a handler that keeps the message does not keep the view
  // alive.
  WKScriptMessage message{name, std::move(body), std::move(frame), sharedWebView()};
  // A name with no registered handler is dropped by the controller.
  configuration_.userContentController->deliver(message);
}

// --- view ---

// The page handles its own presses, so none bubbles to the window: a window movable by its
// background would otherwise follow a press on a link or a button.
void WKWebView::mouseDown(const appkit::NSEvent&) {}

// No page renders here: a person looking at the picture sees the background and the address.
void WKWebView::draw(appkit::NSRect, cg::CGContext& context) {
  const appkit::NSRect box = bounds();
  if (drawsBackground_) {
    context.setFillColor(appkit::NSColor::white().cgColor());
    context.fill(box);
  }
  // Before the first commit only the background is drawn.
  if (!url_) return;
  const appkit::NSFont font = appkit::NSFont::systemFont(13);
  // Parentheses mark a document loaded from HTML, e.g. "(about:blank)"; a URL document shows its
  // address bare.
  const std::string text = html_ ? "(" + url_->absoluteString() + ")" : url_->absoluteString();
  // Placed 24 points in from minX and 64 below maxY of the bounds.
  appkit::NSTextLayout::drawLine(text, font, appkit::NSColor::secondaryLabelColor().cgColor(),
                                 {box.minX() + 24, box.maxY() - 64}, context);
}

void WKWebView::describe(appkit::DumpLine& line) const {
  // The line gets the quoted address, then the transparent flag when the background is off, then
  // the base view's details.
  if (url_) line.add(appkit::quote(url_->absoluteString()));
  line.flag(!drawsBackground_, "transparent");
  NSView::describe(line);
}

}  // namespace quorvane::webkit
