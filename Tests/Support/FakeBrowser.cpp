#include "Support/FakeBrowser.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <strings.h>

#include <chrono>

namespace quorvane::test {
namespace {

// The client library gives up on a read after 5 s, which a loopback answer exceeds when a starved
// process (a sanitizer build on a loaded core) gets its turns late; the sign-in waiting for the
// callback would then wait for ever. A hop this slow is a broken service, not a slow one.
constexpr auto kHopPatience = std::chrono::seconds(120);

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
    client.set_connection_timeout(kHopPatience);
    client.set_read_timeout(kHopPatience);
    client.set_write_timeout(kHopPatience);
    const httplib::Result result = client.Get(requestTarget(current));
    if (!result) {
      // Nothing would hand the application a callback: say so rather than leave it waiting.
      ADD_FAILURE() << "the browser could not fetch " << current.absoluteString() << ": "
                    << httplib::to_string(result.error());
      return std::nullopt;
    }
    if (result->status < 300 || result->status > 399 || !result->has_header("Location"))
      return std::nullopt;
    const std::optional<URL> next = current.resolving(result->get_header_value("Location"));
    if (!next) return std::nullopt;
    current = *next;
  }
}

}  // namespace quorvane::test
