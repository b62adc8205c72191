// A download the web view runs for a navigation answered with `download`. Its delegate chooses the
// destination file; the download then creates that file exclusively, as the platform does (an
// existing file is never replaced: the download fails instead), writes what arrives, and reports
// the end. No network runs here: a test plays the transfer with `decideDestination`, `finish` and
// `fail`. Held by `std::shared_ptr`; the delegate is held weakly. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/NSError.hpp"
#include "Platform/WebKit/WKNavigationAction.hpp"

namespace quorvane::webkit {

class WKDownload;
class WKWebView;

class WKDownloadDelegate {
 public:
  using Destination = std::function<void(std::optional<std::filesystem::path>)>;

  virtual ~WKDownloadDelegate() = default;
  // Answer the file to save to; nullopt cancels the download.
  virtual void decideDestination(WKDownload&, const WKURLResponse&,
                                 const std::string& suggestedFilename,
                                 Destination completionHandler) = 0;
  virtual void downloadDidFinish(WKDownload&) {}
  virtual void downloadDidFail(WKDownload&, const NSError&,
                               const std::optional<std::vector<std::uint8_t>>&) {}
};

class WKDownload : public std::enable_shared_from_this<WKDownload> {
 public:
  static std::shared_ptr<WKDownload> create(std::optional<URL> url,
                                            std::weak_ptr<WKWebView> webView);

  const std::optional<URL>& originalURL() const { return url_; }
  std::shared_ptr<WKWebView> webView() const { return webView_.lock(); }
  std::shared_ptr<WKDownloadDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<WKDownloadDelegate>& delegate) { delegate_ = delegate; }
  // The file being written, once a destination was chosen and created.
  const std::optional<std::filesystem::path>& destination() const { return destination_; }
  bool isCancelled() const { return cancelled_; }

  // --- the transfer, played by tests ---
  // The answer arrived: asks the delegate for a destination and creates the file exclusively. A
  // file that exists already, or one that cannot be created, fails the download.
  void decideDestination(const WKURLResponse& response, const std::string& suggestedFilename);
  // The body arrived whole: writes it and tells the delegate.
  void finish(const std::string& body);
  // The transfer failed.
  void fail(const NSError& error);

 private:
  WKDownload(std::optional<URL> url, std::weak_ptr<WKWebView> webView)
      : url_(std::move(url)), webView_(std::move(webView)) {}
  void create(const std::filesystem::path& path);

  std::optional<URL> url_;
  std::weak_ptr<WKWebView> webView_;
  std::weak_ptr<WKDownloadDelegate> delegate_;
  std::optional<std::filesystem::path> destination_;
  bool cancelled_ = false;
};

}  // namespace quorvane::webkit
