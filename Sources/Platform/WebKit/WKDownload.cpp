/*
 * Implements the file side of a download. decideDestination asks the delegate; a nullopt answer
 * marks the download cancelled, and a path leads to exclusive creation of that file. finish
 * reopens the created file, writes the body and tells the delegate. Every failure reaches the
 * delegate's downloadDidFail as an NSError built from errno. finish does nothing until a
 * destination was created, so decideDestination must come first.
 */
#include "Platform/WebKit/WKDownload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Foundation/UniqueFd.hpp"

namespace quorvane::webkit {
namespace {

// The message names only the file's last path component. EEXIST has its own wording; any other
// code appends the text of strerror.
NSError posixError(int code, const std::filesystem::path& path) {
  if (code == EEXIST) {
    return {NSPOSIXErrorDomain, code,
            "The file \xe2\x80\x9c" + path.filename().string() +
                "\xe2\x80\x9d couldn\xe2\x80\x99t be saved because a file with the same name "
                "already exists.",
            std::nullopt};
  }
  return {NSPOSIXErrorDomain, code,
          "The file \xe2\x80\x9c" + path.filename().string() +
              "\xe2\x80\x9d couldn\xe2\x80\x99t be saved: " + std::strerror(code) + ".",
          std::nullopt};
}

}  // namespace

std::shared_ptr<WKDownload> WKDownload::create(std::optional<URL> url,
                                               std::weak_ptr<WKWebView> webView) {
  return std::shared_ptr<WKDownload>(new WKDownload(std::move(url), std::move(webView)));
}

void WKDownload::decideDestination(const WKURLResponse& response,
                                   const std::string& suggestedFilename) {
  const auto delegate = delegate_.lock();
  if (!delegate) {
    // With no delegate the download is cancelled without asking anyone.
    cancelled_ = true;
    return;
  }
  delegate->decideDestination(
      *this, response, suggestedFilename,
      [self = shared_from_this()](std::optional<std::filesystem::path> path) {
        if (!path) {
          self->cancelled_ = true;
          return;
        }
        // This calls the private overload that takes a path, not the static factory.
        self->create(*path);
      });
}

// Exclusive creation: the platform never writes over a file that is already there.
void WKDownload::create(const std::filesystem::path& path) {
  // O_EXCL with O_CREAT fails with EEXIST when the path exists. The file is created empty and
  // closed when fd leaves scope.
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    fail(posixError(errno, path));
    return;
  }
  // destination_ is set only after the file was created, so finish writes nothing when creation
  // failed.
  destination_ = path;
}

void WKDownload::finish(const std::string& body) {
  if (!destination_) return;
  // Without O_CREAT, a file removed since its creation makes this fail. O_TRUNC drops anything
  // already written.
  const UniqueFd fd(::open(destination_->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  // A single write that writes fewer bytes than the body holds counts as a failure.
  if (!fd.valid() || ::write(fd.get(), body.data(), body.size()) !=
                         static_cast<ssize_t>(body.size())) {
    fail(posixError(errno, *destination_));
    return;
  }
  // The delegate is told only after the whole body was written.
  if (const auto delegate = delegate_.lock()) delegate->downloadDidFinish(*this);
}

void WKDownload::fail(const NSError& error) {
  // No resume data is ever passed.
  if (const auto delegate = delegate_.lock()) delegate->downloadDidFail(*this, error, std::nullopt);
}

}  // namespace quorvane::webkit
