// What a web view asks of the object that shows its page's windows and panels: a new web view for a
// window the page opens, the page closing itself, the page's alert, confirm and prompt panels and
// its file chooser, and its requests for the camera or microphone. Each answer goes through a
// completion handler. The defaults are the platform's: no new window, panels answered as cancelled,
// media requests denied. Held weakly by the web view; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.hpp"
#include "Platform/WebKit/WKNavigationAction.hpp"

namespace quorvane::webkit {

class WKWebView;
struct WKWebViewConfiguration;

// What the page asked of the new window's geometry; absent values were not given.
struct WKWindowFeatures {
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
  bool operator==(const WKWindowFeatures&) const = default;
};

struct WKOpenPanelParameters {
  bool allowsDirectories = false;
  bool allowsMultipleSelection = false;
  bool operator==(const WKOpenPanelParameters&) const = default;
};

// The origin of the frame that asks: its protocol, host and port (0 when it has none).
struct WKSecurityOrigin {
  std::string protocol;
  std::string host;
  int port = 0;
  bool operator==(const WKSecurityOrigin&) const = default;
};

enum class WKMediaCaptureType { camera, microphone, cameraAndMicrophone };
enum class WKPermissionDecision { prompt, grant, deny };

// The type's textual form ("camera", "microphone", "cameraAndMicrophone").
const char* describe(WKMediaCaptureType type);

class WKUIDelegate {
 public:
  virtual ~WKUIDelegate() = default;
  // The page opens a window. Answer a web view made with `configuration` (the platform then loads
  // the request into it), or nullptr for none.
  virtual std::shared_ptr<WKWebView> createWebView(WKWebView&, const WKWebViewConfiguration&,
                                                   const WKNavigationAction&,
                                                   const WKWindowFeatures&) {
    return nullptr;
  }
  virtual void webViewDidClose(WKWebView&) {}
  virtual void runJavaScriptAlertPanel(WKWebView&, const std::string&, const WKFrameInfo&,
                                       std::function<void()> completion) {
    completion();
  }
  virtual void runJavaScriptConfirmPanel(WKWebView&, const std::string&, const WKFrameInfo&,
                                         std::function<void(bool)> completion) {
    completion(false);
  }
  virtual void runJavaScriptTextInputPanel(
      WKWebView&, const std::string&, const std::optional<std::string>&, const WKFrameInfo&,
      std::function<void(std::optional<std::string>)> completion) {
    completion(std::nullopt);
  }
  virtual void runOpenPanel(WKWebView&, const WKOpenPanelParameters&, const WKFrameInfo&,
                            std::function<void(std::optional<std::vector<URL>>)> completion) {
    completion(std::nullopt);
  }
  virtual void requestMediaCapturePermission(WKWebView&, const WKSecurityOrigin&,
                                             const WKFrameInfo&, WKMediaCaptureType,
                                             std::function<void(WKPermissionDecision)> decision) {
    decision(WKPermissionDecision::deny);
  }
};

}  // namespace quorvane::webkit
