#include "Support/FakeBrowser.hpp"

#include <httplib.h>
#include <strings.h>

namespace quorvane::test {
namespace {

// The path and query of an absolute http URL, still encoded, as they go on the request line.
std::string requestTarget(const URL& url) {
  const std::string& text = url.absoluteString();
  const std::size_t begin = text.find_first_of("/?#", text.find("//") + 2);
  const std::string rest =
      begin == std::string::npos ? "" : text.substr(begin, text.find('#', begin) - begin);
  return rest.empty() || rest.front() != '/' ? "/" + rest : rest;
}

}  // namespace

bool FakeBrowser::open(const URL& url) {
  opened_.push_back(url);
  if (openResults_.empty()) return true;
  const bool opened = openResults_.front();
  openResults_.pop_front();
  return opened;
}

std::optional<URL> FakeBrowser::followRedirects(const URL& start, std::string_view callbackScheme,
                                                int maxHops) {
  URL current = start;
  for (int hop = 0;; ++hop) {
    const std::optional<std::string> scheme = current.scheme();
    if (scheme &&
        ::strncasecmp(scheme->c_str(), callbackScheme.data(), callbackScheme.size()) == 0 &&
        scheme->size() == callbackScheme.size()) {
      return current;
    }
    if (hop == maxHops || scheme != "http" || !current.host() || !current.port())
      return std::nullopt;
    httplib::Client client(*current.host(), *current.port());
    const httplib::Result result = client.Get(requestTarget(current));
    if (!result || result->status < 300 || result->status > 399 || !result->has_header("Location"))
      return std::nullopt;
    const std::optional<URL> next = current.resolving(result->get_header_value("Location"));
    if (!next) return std::nullopt;
    current = *next;
  }
}

}  // namespace quorvane::test
