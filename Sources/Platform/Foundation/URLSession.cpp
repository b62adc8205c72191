#include "Platform/Foundation/URLSession.hpp"

#include "Platform/Foundation/CurlURLSession.hpp"
#include "Platform/Foundation/URLError.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cctype>

namespace quorvane {
namespace {

bool splitsTheRequest(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Checked here, before any backend sees the request: a CR or LF in a header would let a value (a
// token from a callback URL, say) start a header or a request of its own; a NUL would cut it short.
void checkHeaders(const URLRequest& request) {
  for (const HTTPHeaderField& field : request.allHTTPHeaderFields) {
    const bool badName = field.name.empty() || splitsTheRequest(field.name) ||
                         field.name.find_first_of(": \t") != std::string::npos;
    if (badName || splitsTheRequest(field.value)) {
      throw URLError(URLError::Code::badURL);
    }
  }
}

// A cancelled wait (the awaiting operation's cancellation slot fired) ends as the session's own
// error.
Task<URLSession::Result> cancellable(Task<URLSession::Result> transfer) {
  std::optional<URLSession::Result> result;
  try {
    result = co_await std::move(transfer);
  } catch (const boost::system::system_error& error) {
    if (error.code() != boost::asio::error::operation_aborted) throw;
  }
  if (!result) throw URLError(URLError::Code::cancelled);
  co_return std::move(*result);
}

}  // namespace

Task<URLSession::Result> URLSession::data(URLRequest request) {
  checkHeaders(request);
  co_return co_await cancellable(doData(std::move(request)));
}

Task<URLSession::Result> URLSession::upload(URLRequest request, std::filesystem::path file) {
  checkHeaders(request);
  co_return co_await cancellable(doUpload(std::move(request), std::move(file)));
}

std::shared_ptr<URLSessionWebSocketTask> URLSession::webSocketTask(const URL& url) {
  std::string scheme = url.scheme().value_or("");
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "wss") throw URLError(URLError::Code::unsupportedURL);
  if (url.host().value_or("").empty()) throw URLError(URLError::Code::badURL);
  return doWebSocketTask(url);
}

std::shared_ptr<URLSession> URLSession::shared() {
  static const std::shared_ptr<URLSession> session = std::make_shared<CurlURLSession>();
  return session;
}

}  // namespace quorvane
