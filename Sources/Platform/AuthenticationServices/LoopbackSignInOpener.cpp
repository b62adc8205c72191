/*
 * Sends loopback sign-in addresses through an HTTP redirect chain fetched here, and every other
 * address to the fallback opener. open() walks redirects with redirectOf() until an address leaves
 * http and https, then posts that address to the weakly held broker on a later turn of the main
 * loop. attach() must have been called for a callback to reach anyone.
 */
#include "Platform/AuthenticationServices/LoopbackSignInOpener.hpp"

#include <curl/curl.h>

#include <optional>
#include <string>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane::authservices {
namespace {

// Each hop may take up to kHopTimeoutMS, so a sign-in that fails every hop blocks the main thread
// for at most about 50 seconds.
constexpr int kMaxHops = 10;
constexpr long kHopTimeoutMS = 5000;

struct EasyDelete {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

bool isWeb(const URL& url) {
  const std::optional<std::string> scheme = url.scheme();
  return scheme == "http" || scheme == "https";
}

// The address the answer at `url` redirects to; absent when it does not redirect.
std::optional<URL> redirectOf(const URL& url) {
  const std::unique_ptr<CURL, EasyDelete> easy(curl_easy_init());
  if (!easy) return std::nullopt;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.absoluteString().c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  // Only plain http is fetched; the loopback test already allows nothing else.
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, kHopTimeoutMS);
  // A loopback address must not go through a proxy from the environment.
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discardBody);
  if (curl_easy_perform(easy.get()) != CURLE_OK) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  struct curl_header* location = nullptr;
  // Only a 3xx answer with a Location header counts as a redirect; a 200 page or a failed request
  // ends the chain with no callback.
  if (status < 300 || status > 399 ||
      curl_easy_header(easy.get(), "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK) {
    return std::nullopt;
  }
  return url.resolving(location->value);
}

}  // namespace

LoopbackSignInOpener::LoopbackSignInOpener(MainLoop& loop, std::shared_ptr<BrowserOpener> fallback)
    : loop_(loop), fallback_(std::move(fallback)) {}

bool LoopbackSignInOpener::isLoopback(const URL& url) {
  const std::optional<std::string> host = url.host();
  if (url.scheme() != "http" || !host) return false;
  return *host == "localhost" || *host == "::1" || host->rfind("127.", 0) == 0;
}

bool LoopbackSignInOpener::open(const URL& url) {
  if (!isLoopback(url)) return fallback_->open(url);
  std::optional<URL> current = url;
  for (int hop = 0; hop < kMaxHops && current && isWeb(*current); ++hop) {
    current = isLoopback(*current) ? redirectOf(*current) : std::nullopt;
  }
  // Reaching this with a web address means 10 hops went by without leaving http.
  if (!current || isWeb(*current)) {
    Log::write("the loopback sign-in did not reach its callback");
    return false;
  }
  // Posted rather than delivered now: the session only waits once begin() has returned from this
  // open().
  loop_.post([broker = broker_, callback = *current] {
    if (const auto strong = broker.lock()) strong->handleCallbackURL(callback);
  });
  return true;
}

}  // namespace quorvane::authservices
