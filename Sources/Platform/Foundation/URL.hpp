// A parsed URL reference (absolute, or relative such as "?a=b"), as the service code builds and
// reads addresses: the parts of the address, joining path components onto a base, replacing the
// query with encoded items and resolving a relative reference. An immutable value; safe to copy
// between threads. Parsing failures are values (an absent URL), never exceptions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// One "name=value" item of a query. An item written without "=" has no value; "name=" has "".
struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;

  bool operator==(const URLQueryItem&) const = default;
};

class URL {
 public:
  // Absent unless the whole text is a valid URI reference (RFC 3986); nothing is corrected or
  // encoded on the caller's behalf, so "a b" and "http://x/%zz" are refused.
  static std::optional<URL> fromString(std::string_view text);

  // The URL as text, exactly as parsed or built.
  const std::string& absoluteString() const { return text_; }

  // The scheme as written (not lower-cased); absent for a relative reference.
  std::optional<std::string> scheme() const;
  // The host, percent-decoded, IPv6 literals without their brackets; absent without an authority.
  std::optional<std::string> host() const;
  // The explicit port; absent when the URL names none.
  std::optional<int> port() const;
  // The path, percent-decoded ("" when empty).
  std::string path() const;
  // The query and the fragment as written (still percent-encoded), without "?" or "#".
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;

  // The query split at "&", each item split at its first "=", names and values percent-decoded. A
  // "+" stays a "+": these are URL queries, not form bodies. Empty when the URL has no query.
  std::vector<URLQueryItem> queryItems() const;

  // This URL with `component` appended to its path: exactly one "/" between the old path and the
  // component, "/" inside the component kept as separators, and every byte of each segment that may
  // not stand in a path segment percent-encoded. Query and fragment are kept. Dot segments are
  // appended as they are, never collapsed.
  URL appendingPathComponent(std::string_view component) const;

  // This URL with its query replaced by `items` (an empty list removes the query). Names and values
  // are percent-encoded outside RFC 3986's unreserved characters, so "+", "&", "=", "/" and "?"
  // travel encoded and arrive as sent whatever decoding rule the server applies.
  URL withQueryItems(std::span<const URLQueryItem> items) const;

  // `reference` resolved against this URL (RFC 3986 section 5); absent when the reference does not
  // parse or this URL has no scheme.
  std::optional<URL> resolving(std::string_view reference) const;

  bool operator==(const URL&) const = default;

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

}  // namespace quorvane
