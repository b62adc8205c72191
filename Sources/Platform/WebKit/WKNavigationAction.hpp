// What a web view asks its navigation delegate about, and the answers: a navigation action (the
// request, the frame that asked and the frame it targets, and whether the platform wants it saved
// as a download) and a navigation response (the answer's head and whether the view can show its
// type). Plain values; main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/URLRequest.hpp"
#include "Platform/WebKit/WKUserContentController.hpp"

namespace quorvane::webkit {

enum class WKNavigationActionPolicy { cancel, allow, download };
enum class WKNavigationResponsePolicy { cancel, allow, download };

struct WKNavigationAction {
  std::optional<URL> url;  // the request's URL; absent for a request without one
  WKFrameInfo sourceFrame;
  std::optional<WKFrameInfo> targetFrame;  // absent: a new window is asked for
  bool shouldPerformDownload = false;      // the page's download attribute and the like
  bool operator==(const WKNavigationAction&) const = default;
};

// The head of an answer: an HTTP answer carries its status and header fields; other answers (a
// file, data) only their address and type.
struct WKURLResponse {
  std::optional<URL> url;
  std::string mimeType;
  std::optional<HTTPURLResponse> http;  // absent: not an HTTP answer
  std::optional<std::string> suggestedFilename;
  bool operator==(const WKURLResponse&) const = default;
};

struct WKNavigationResponse {
  WKURLResponse response;
  bool isForMainFrame = true;
  bool canShowMIMEType = true;
  bool operator==(const WKNavigationResponse&) const = default;
};

}  // namespace quorvane::webkit
