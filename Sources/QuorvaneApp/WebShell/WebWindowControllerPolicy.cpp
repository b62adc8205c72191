// The web window's answers as navigation and interface delegate: which navigations stay, which go
// to the browser, which end the session or leave a surface's section, which become downloads; the
// failed-load page; popups; the page's panels; media requests.
#include "QuorvaneApp/WebShell/WebWindowController.hpp"

#include <utility>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSOpenPanel.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "QuorvaneApp/WebShell/PopupNavigationDelegate.hpp"

namespace quorvane {
namespace {

using webkit::WKNavigationActionPolicy;
using webkit::WKNavigationResponsePolicy;

// Lowercases the text and gives an empty string when it is absent, so an absent value and an empty
// one compare equal here; callers that must tell them apart check has_value as well.
std::string lower(const std::optional<std::string>& text) {
  return text ? Text::lowercased(*text) : std::string();
}

// Matches "/login" and anything below it, such as "/login/sso", but not "/logins" or "/loginx".
// The query is not part of the path, so "/login?next=x" still matches.
bool hasLoginPath(const URL& url) {
  const std::string path = url.path();
  return path == "/login" || path.starts_with("/login/");
}

// Only http and https pass, in any letter case; an absent scheme lowers to the empty string and
// fails.
bool isWebScheme(const std::optional<std::string>& scheme) {
  const std::string word = lower(scheme);
  return word == "http" || word == "https";
}

// The failed-load page shows text from the error and the configuration: it must stay text.
std::string escapeHTML(std::string_view text) {
  // Copies byte by byte and replaces the five characters that could open markup or end an
  // attribute, so "a<b" becomes "a&lt;b". Every other byte, including multibyte UTF-8 sequences,
  // passes unchanged.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The popup window's close button closes it: its table entry goes with it.
class PopupCloseWatch final : public appkit::NSWindowDelegate {
 public:
  explicit PopupCloseWatch(std::function<void()> onClose) : onClose_(std::move(onClose)) {}
  // Runs the stored callback as the window starts to close; the controller's callback removes the
  // popup's table entry.
  void windowWillClose(appkit::NSWindow&) override { onClose_(); }

 private:
  std::function<void()> onClose_;
};

}  // namespace

// --- navigation policy ---

bool WebWindowController::isAppOrigin(const URL& url) const {
  // Scheme and host are compared without regard to case, and their presence must also agree, so an
  // absent host never equals an empty one. Ports must be equal exactly, so the same host on
  // another port is a different origin.
  const URL& app = config_.webURL;
  return lower(url.scheme()) == lower(app.scheme()) && lower(url.host()) == lower(app.host()) &&
         url.host().has_value() == app.host().has_value() &&
         url.scheme().has_value() == app.scheme().has_value() && url.port() == app.port();
}

// Checks run in order: downloads, then subframes and actions with no URL, then the failed-load
// page, then login, then external addresses, then the surface's section. Each branch calls
// decisionHandler exactly once and returns.
void WebWindowController::decidePolicyForNavigationAction(webkit::WKWebView&,
                                                          const webkit::WKNavigationAction& action,
                                                          ActionDecision decisionHandler) {
  if (action.shouldPerformDownload) {
    // A third-party frame must not drop files into the Downloads folder and have them revealed.
    const auto& source = action.sourceFrame;
    // Allowed only when the main frame asks, or when the asking frame's request URL belongs to the
    // application; a subframe with no request URL is refused.
    if (!source.isMainFrame && !(source.requestURL && config_.isInternal(*source.requestURL))) {
      decisionHandler(WKNavigationActionPolicy::cancel);
      Log::write("refused a download asked for by a frame outside the web application");
      return;
    }
    decisionHandler(WKNavigationActionPolicy::download);
    return;
  }
  const bool mainFrame = action.targetFrame && action.targetFrame->isMainFrame;
  // Subframe navigations and actions without a URL are allowed unchecked; the rules below apply to
  // the main frame only.
  if (!action.url || !mainFrame) {
    decisionHandler(WKNavigationActionPolicy::allow);
    return;
  }
  const URL& url = *action.url;
  // The failed-load page has no address of its own: only the next main-frame decision after the
  // controller started it may let about:blank through; the page itself never can.
  if (std::exchange(loadingFailurePage_, false) && url == webkit::WKWebView::aboutBlank()) {
    decisionHandler(WKNavigationActionPolicy::allow);
    return;
  }
  const bool internal = config_.isInternal(url);
  // A login page inside the application means the session has ended. The navigation is cancelled
  // and handleSessionGone takes over, so the login page never shows in this window.
  if (internal && hasLoginPath(url)) {
    decisionHandler(WKNavigationActionPolicy::cancel);
    handleSessionGone();
    return;
  }
  if (!internal) {
    decisionHandler(WKNavigationActionPolicy::cancel);
    // The page stays where it is; openExternally hands the address to the desktop only for http
    // and https, and any other address is simply dropped.
    openExternally(url);
    return;
  }
  // The section rule applies only to a window with a surface and only to the configured origin.
  // Other addresses that isInternal accepts fall through and are allowed at the end.
  if (role_.surface && isAppOrigin(url)) {
    const std::string path = url.path();
    const std::string& prefix = role_.surface->pathPrefix;
    // A prefix "/notes" admits "/notes" and "/notes/7" but not "/notesx"; the extra "/" prevents a
    // match on a sibling name.
    if (path == prefix || path.starts_with(prefix + "/")) {
      decisionHandler(WKNavigationActionPolicy::allow);
      return;
    }
    decisionHandler(WKNavigationActionPolicy::cancel);
    const auto query = url.query();
    // The path to leave for is the path, or "/" when it is empty, plus "?query" when there is a
    // non-empty query. For example, path "/settings" with query "tab=a" gives "/settings?tab=a";
    // any fragment is not carried.
    std::string target = path.empty() ? "/" : path;
    if (query && !query->empty()) target += "?" + *query;
    if (onLeaveSurface) onLeaveSurface(std::move(target));
    return;
  }
  decisionHandler(WKNavigationActionPolicy::allow);
}

void WebWindowController::openExternally(const std::optional<URL>& url) {
  if (!url || !isWebScheme(url->scheme())) return;
  (void)appkit::NSWorkspace::shared()->open(*url);
}

// Subframe responses pass unchecked. In the main frame a response that lands on the application's
// login page ends the session; this also catches a redirect that the action check saw only by its
// first URL.
void WebWindowController::decidePolicyForNavigationResponse(
    webkit::WKWebView&, const webkit::WKNavigationResponse& navigation,
    ResponseDecision decisionHandler) {
  if (!navigation.isForMainFrame) {
    decisionHandler(WKNavigationResponsePolicy::allow);
    return;
  }
  const auto& response = navigation.response;
  if (response.url && config_.isInternal(*response.url) && hasLoginPath(*response.url)) {
    decisionHandler(WKNavigationResponsePolicy::cancel);
    handleSessionGone();
    return;
  }
  const auto disposition =
      response.http ? response.http->value("Content-Disposition") : std::nullopt;
  // A response becomes a download when WebKit cannot show its MIME type, or when
  // Content-Disposition begins with "attachment" in any case. For example, "Attachment;
  // filename=a.pdf" downloads, while "inline" is shown.
  const bool attachment = !navigation.canShowMIMEType ||
                          (disposition && Text::lowercased(*disposition).starts_with("attachment"));
  decisionHandler(attachment ? WKNavigationResponsePolicy::download
                             : WKNavigationResponsePolicy::allow);
}

void WebWindowController::navigationActionDidBecomeDownload(
    webkit::WKWebView&, const webkit::WKNavigationAction&,
    const std::shared_ptr<webkit::WKDownload>& download) {
  // The controller becomes the download's delegate, whether the download came from the action or
  // from the response.
  download->setDelegate(shared_from_this());
}

void WebWindowController::navigationResponseDidBecomeDownload(
    webkit::WKWebView&, const webkit::WKNavigationResponse&,
    const std::shared_ptr<webkit::WKDownload>& download) {
  download->setDelegate(shared_from_this());
}

void WebWindowController::didCommitNavigation(webkit::WKWebView& webView) {
  // A web view the window already dropped replaces nothing the window shows.
  if (&webView == web_.get() && onNewDocument) onNewDocument();
  const auto& url = webView.url();
  // A commit of about:blank, the address under which the failed-load page is let through, keeps
  // failedURL_. Any other committed address clears it.
  if (url && *url != webkit::WKWebView::aboutBlank()) failedURL_.reset();
  // A login page that still commits inside the application ends the session too, as the two policy
  // checks do.
  if (url && config_.isInternal(*url) && hasLoginPath(*url)) handleSessionGone();
}

void WebWindowController::didFailProvisionalNavigation(webkit::WKWebView& webView,
                                                       const NSError& error) {
  // A cancelled load shows no failure page; every other provisional failure replaces the view's
  // content.
  if (error.domain == NSURLErrorDomain && error.code == NSURLErrorCancelled) return;
  showFailedLoadPage(webView, error);
}

void WebWindowController::showFailedLoadPage(webkit::WKWebView& webView, const NSError& error) {
  // Both pieces that come from outside, the error text and the configured address, pass through
  // escapeHTML.
  const std::string html =
      "<body style=\"font:13px -apple-system;padding:48px;color:#444\">"
      "<h2 style=\"font-size:15px\">Quorvane could not load</h2><p>" +
      escapeHTML(error.localizedDescription) + "</p><p style=\"color:#888\">Pointed at <code>" +
      escapeHTML(config_.webURL.absoluteString()) + "</code>.</p></body>";
  // An error without a failing URL leaves the previous failedURL_ in place.
  if (error.failingURL) failedURL_ = error.failingURL;
  // The platform may decide on the load after this call returns: the mark stays until then.
  loadingFailurePage_ = true;
  webView.loadHTMLString(html, std::nullopt);
}

// --- popups ---

std::shared_ptr<PopupNavigationDelegate> WebWindowController::popupDelegate() {
  // Created on first use, then shared by every popup. The commit callback holds the controller
  // weakly, so the delegate does not keep it alive, and it retitles only popups still in popups_.
  if (popupDelegate_) return popupDelegate_;
  popupDelegate_ = std::make_shared<PopupNavigationDelegate>();
  popupDelegate_->onCommit = [weak = weak_from_this()](webkit::WKWebView& web,
                                                       const std::string& host) {
    const auto self = weak.lock();
    if (!self) return;
    const auto entry = self->popups_.find(&web);
    if (entry != self->popups_.end()) entry->second.window->setTitle(host);
  };
  return popupDelegate_;
}

std::shared_ptr<webkit::WKWebView> WebWindowController::createWebView(
    webkit::WKWebView&, const webkit::WKWebViewConfiguration& configuration,
    const webkit::WKNavigationAction& action, const webkit::WKWindowFeatures& features) {
  const auto scheme = action.url ? action.url->scheme() : std::nullopt;
  // Only a present scheme other than http or https refuses the popup with nullptr. An action with
  // no URL, or a URL with no scheme, still gets a window.
  if (scheme && !isWebScheme(scheme)) return nullptr;

  auto popup = webkit::WKWebView::create(configuration);
  popup->setUIDelegate(shared_from_this());
  popup->setNavigationDelegate(popupDelegate());

  // The size falls back to 560 by 760 points for any dimension the page's window features leave
  // open.
  const double width = features.width.value_or(560);
  const double height = features.height.value_or(760);
  namespace Style = appkit::NSWindowStyleMask;
  auto window = appkit::NSWindow::create(appkit::NSRect(0, 0, width, height),
                                         Style::titled | Style::closable | Style::resizable);
  const auto host = action.url ? action.url->host() : std::nullopt;
  window->setTitle(host.value_or("Connecting\xe2\x80\xa6"));
  window->setContentView(popup);
  // The raw pointer is only the table key; the close callback holds the controller weakly and the
  // key, so a late close after the controller is gone does nothing.
  const webkit::WKWebView* key = popup.get();
  auto closeWatch = std::make_shared<PopupCloseWatch>([weak = weak_from_this(), key] {
    if (const auto self = weak.lock()) self->forgetPopup(key);
  });
  window->setDelegate(closeWatch);
  window->center();
  window->makeKeyAndOrderFront();
  // The entry owns the popup's web view, its window and the window's delegate, which keeps all
  // three alive until forgetPopup.
  popups_[key] = Popup{popup, window, closeWatch};
  return popup;
}

// Both close paths end here: the window's close button through PopupCloseWatch, and the page's own
// close through webViewDidClose. A second call finds no entry and returns.
void WebWindowController::forgetPopup(const webkit::WKWebView* webView) {
  const auto entry = popups_.find(webView);
  if (entry == popups_.end()) return;
  const Popup popup = std::move(entry->second);  // alive until the window is done with it
  popups_.erase(entry);
  popup.window->orderOut();
}

void WebWindowController::webViewDidClose(webkit::WKWebView& webView) { forgetPopup(&webView); }

// --- panels ---

void WebWindowController::present(const std::shared_ptr<appkit::NSAlert>& alert,
                                  std::function<void(appkit::NSModalResponse)> completion) {
  // With a window the panel is a sheet and completion runs later. Without one the panel runs
  // modally, and completion runs before present returns.
  if (window_) {
    alert->beginSheetModal(window_, std::move(completion));
    return;
  }
  completion(alert->runModal());
}

void WebWindowController::runJavaScriptAlertPanel(webkit::WKWebView&, const std::string& message,
                                                  const webkit::WKFrameInfo&,
                                                  std::function<void()> completion) {
  auto alert = appkit::NSAlert::create();
  alert->setMessageText(message);
  alert->addButton("OK");
  alert->setSafeButtonTitle("OK");
  present(alert, [completion = std::move(completion)](appkit::NSModalResponse) { completion(); });
}

void WebWindowController::runJavaScriptConfirmPanel(webkit::WKWebView&, const std::string& message,
                                                    const webkit::WKFrameInfo&,
                                                    std::function<void(bool)> completion) {
  auto alert = appkit::NSAlert::create();
  alert->setMessageText(message);
  alert->addButton("OK");
  alert->addButton("Cancel");
  alert->setSafeButtonTitle("Cancel");
  present(alert, [completion = std::move(completion)](appkit::NSModalResponse response) {
    // Only the first button, OK, answers true; Cancel and any other response answer false.
    completion(response == appkit::NSAlertFirstButtonReturn);
  });
}

void WebWindowController::runJavaScriptTextInputPanel(
    webkit::WKWebView&, const std::string& prompt, const std::optional<std::string>& defaultText,
    const webkit::WKFrameInfo&, std::function<void(std::optional<std::string>)> completion) {
  auto alert = appkit::NSAlert::create();
  alert->setMessageText(prompt);
  // The field starts with the page's default text, or empty when there is none. OK returns the
  // field's text even when it is empty; any other response returns nullopt.
  auto field = appkit::NSTextField::textFieldWithString(defaultText.value_or(""));
  field->setFrame(appkit::NSRect(0, 0, 260, 24));
  alert->setAccessoryView(field);
  alert->addButton("OK");
  alert->addButton("Cancel");
  alert->setSafeButtonTitle("Cancel");
  present(alert, [field, completion = std::move(completion)](appkit::NSModalResponse response) {
    if (response == appkit::NSAlertFirstButtonReturn) {
      completion(field->stringValue());
    } else {
      completion(std::nullopt);
    }
  });
}

void WebWindowController::runOpenPanel(
    webkit::WKWebView&, const webkit::WKOpenPanelParameters& parameters, const webkit::WKFrameInfo&,
    std::function<void(std::optional<std::vector<URL>>)> completion) {
  auto panel = appkit::NSOpenPanel::create();
  panel->setCanChooseFiles(true);
  // Files can always be chosen; directories and multiple selection follow what the page asked for.
  panel->setCanChooseDirectories(parameters.allowsDirectories);
  panel->setAllowsMultipleSelection(parameters.allowsMultipleSelection);
  panel->setResolvesAliases(true);
  auto answer = [panel, completion = std::move(completion)](appkit::NSModalResponse response) {
    if (response == appkit::NSModalResponseOK) {
      completion(panel->urls());
    } else {
      completion(std::nullopt);
    }
  };
  if (window_) {
    panel->beginSheetModal(window_, std::move(answer));
    return;
  }
  answer(panel->runModal());
}

// --- media ---

void WebWindowController::requestMediaCapturePermission(
    webkit::WKWebView&, const webkit::WKSecurityOrigin& origin, const webkit::WKFrameInfo&,
    webkit::WKMediaCaptureType type, std::function<void(webkit::WKPermissionDecision)> decision) {
  std::string text = origin.protocol + "://" + origin.host;
  if (origin.port != 0) text += ":" + std::to_string(origin.port);
  const auto url = URL::fromString(text);
  // Only microphone requests from an internal origin are granted. Every other capture type, and
  // any origin that does not parse or is not internal, is logged and denied.
  if (type == webkit::WKMediaCaptureType::microphone && url && config_.isInternal(*url)) {
    decision(webkit::WKPermissionDecision::grant);
    return;
  }
  Log::write(std::string("refused a ") + webkit::describe(type) + " request from " + origin.host);
  decision(webkit::WKPermissionDecision::deny);
}

}  // namespace quorvane
