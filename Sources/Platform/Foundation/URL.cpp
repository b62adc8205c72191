/*
 * URL keeps nothing but its text, and every accessor re-parses that text with Boost.URL through
 * view(). Builders edit a mutable Boost copy and wrap the resulting buffer in a new URL.
 * fromString and resolving add a port-range check on top of Boost's own grammar. Dot segments and
 * percent escapes are never normalised behind the caller's back.
 */
#include "Platform/Foundation/URL.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <charconv>

namespace quorvane {
namespace {

namespace urls = boost::urls;

// Only the text that passed fromString() or one of the builders ever becomes a URL, so reparsing it
// cannot fail.
urls::url_view view(const std::string& text) { return urls::parse_uri_reference(text).value(); }

// Copies the text between matches and appends `to` after each one, so replacingAll("a%b", "%",
// "%25") gives "a%25b".
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, start)) {
    result.append(text.substr(start, found - start)).append(to);
    start = found + from.size();
  }
  return result.append(text.substr(start));
}

// Boost.URL takes any run of digits as a port; a port must also fit 0...65535 to be one.
bool portInRange(urls::url_view url) {
  if (!url.has_port() || url.port().empty()) return true;
  const std::string_view digits = url.port();
  unsigned value = 0;
  // from_chars reports an out-of-range error for digit runs too long for unsigned. "65536" parses
  // but fails the bound.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc{} && end == digits.data() + digits.size() && value <= 65535;
}

std::string encodedSegments(std::string_view component) {
  std::string encoded;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = component.find('/', start);
    // When no slash is left, slash - start wraps to a huge count and substr takes the rest of the
    // component. "a/b c" gives "a", "/", "b%20c".
    const std::string_view segment = component.substr(start, slash - start);
    encoded += urls::encode(segment, urls::pchars);
    if (slash == std::string_view::npos) return encoded;
    encoded += '/';
    start = slash + 1;
  }
}

std::string encodedQueryPart(std::string_view text) {
  // Only letters, digits and "-._~" survive, so "a b&c" becomes "a%20b%26c".
  return urls::encode(text, urls::unreserved_chars);
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
  const auto parsed = urls::parse_uri_reference(text);
  // Only the original text is stored. It is not canonicalised, so absoluteString() gives back
  // exactly what was passed in.
  if (!parsed || !portInRange(*parsed)) return std::nullopt;
  return URL(std::string(text));
}

std::optional<std::string> URL::scheme() const {
  const urls::url_view url = view(text_);
  if (!url.has_scheme()) return std::nullopt;
  return std::string(url.scheme());
}

std::optional<std::string> URL::host() const {
  const urls::url_view url = view(text_);
  if (!url.has_authority()) return std::nullopt;
  return url.host_address();
}

std::optional<int> URL::port() const {
  const urls::url_view url = view(text_);
  if (!url.has_port() || url.port().empty()) return std::nullopt;
  // Safe to narrow: only text that passed portInRange becomes a URL, so the value fits 0...65535.
  return static_cast<int>(url.port_number());
}

std::string URL::path() const { return view(text_).path(); }

std::optional<std::string> URL::query() const {
  const urls::url_view url = view(text_);
  if (!url.has_query()) return std::nullopt;
  return std::string(url.encoded_query());
}

std::optional<std::string> URL::fragment() const {
  const urls::url_view url = view(text_);
  if (!url.has_fragment()) return std::nullopt;
  return std::string(url.encoded_fragment());
}

std::vector<URLQueryItem> URL::queryItems() const {
  const urls::url_view url = view(text_);
  std::vector<URLQueryItem> items;
  if (!url.has_query()) return items;
  // Decoding with space_as_plus off keeps "+" literal; "a+b" stays "a+b" instead of "a b".
  const urls::encoding_opts keepPlus{/*space_as_plus=*/false};
  for (const auto& param : url.encoded_params()) {
    URLQueryItem item{param.key.decode(keepPlus), std::nullopt};
    if (param.has_value) item.value = param.value.decode(keepPlus);
    items.push_back(std::move(item));
  }
  return items;
}

URL URL::appendingPathComponent(std::string_view component) const {
  // An empty component leaves the URL untouched; no trailing "/" is added.
  if (component.empty()) return *this;
  urls::url url = view(text_);
  std::string path(url.encoded_path());
  // Only one leading "/" is dropped. Path "/api" with "v1/x" gives "/api/v1/x", and "/api/" with
  // "/v1" gives "/api/v1".
  if (component.front() == '/') component.remove_prefix(1);
  if (path.empty() || path.back() != '/') path += '/';
  path += encodedSegments(component);
  url.set_encoded_path(path);
  return URL(std::string(url.buffer()));
}

URL URL::withQueryItems(std::span<const URLQueryItem> items) const {
  urls::url url = view(text_);
  if (items.empty()) {
    // Removes the "?" too, so no empty query is left behind.
    url.remove_query();
    return URL(std::string(url.buffer()));
  }
  std::string query;
  for (const URLQueryItem& item : items) {
    if (!query.empty()) query += '&';
    query += encodedQueryPart(item.name);
    // An item without a value is written as a bare name with no "=", which queryItems reads back
    // as absent.
    if (item.value) query += '=' + encodedQueryPart(*item.value);
  }
  url.set_encoded_query(query);
  return URL(std::string(url.buffer()));
}

std::optional<URL> URL::resolving(std::string_view reference) const {
  const auto parsed = urls::parse_uri_reference(reference);
  if (!parsed || !portInRange(*parsed)) return std::nullopt;
  // Boost.URL's resolve normalises the path and decodes every escape of a path character, "%2F"
  // and "%2E" included: an encoded id such as "a%2F..%2F..%2Fx" would become a walk up the tree.
  // Resolving with every "%" itself escaped leaves nothing to decode; the escapes are restored
  // afterwards, so only literal "." and ".." segments are removed, as RFC 3986 says.
  const std::string shieldedBase = replacingAll(text_, "%", "%25");
  // Escaping every "%" as "%25" leaves Boost no escape it could decode. A base that already holds
  // "%25" becomes "%2525" and is restored to "%25".
  const std::string shieldedReference = replacingAll(reference, "%", "%25");
  const auto shielded = urls::parse_uri_reference(shieldedReference);
  if (!shielded) return std::nullopt;
  urls::url resolved;
  // Fails when the base has no scheme.
  if (!urls::resolve(view(shieldedBase), *shielded, resolved)) return std::nullopt;
  return URL(replacingAll(resolved.buffer(), "%25", "%"));
}

}  // namespace quorvane
