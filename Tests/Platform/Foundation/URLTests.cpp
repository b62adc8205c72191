/*
 * Tests URL parsing into parts and the refusal of malformed text. It also covers decoding query
 * items, appending path components, replacing the query with encoded items, and resolving relative
 * references against a base. parsed wraps URL::fromString: when the text does not parse, it
 * records a failure and returns the URL for "invalid:" so the test can go on.
 */
#include "Platform/Foundation/URL.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

URL parsed(std::string_view text) {
  const std::optional<URL> url = URL::fromString(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(*URL::fromString("invalid:"));
}

TEST(URL, ParsesParts) {
  struct Case {
    const char* text;
    std::optional<std::string> scheme, host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query, fragment;
  };
  // absoluteString must give back the exact input. The scheme and host keep their case, and the
  // path is percent-decoded. An empty port after the colon reads as nullopt, and text with only a
  // query still parses. A fragment comes back still encoded, as %2B in the custom-scheme row
  // shows.
  const Case cases[] = {
      {"https://app.example.com/", "https", "app.example.com", std::nullopt, "/", std::nullopt,
       std::nullopt},
      {"HTTP://Host:8080/a%20b?x=1#frag", "HTTP", "Host", 8080, "/a b", "x=1", "frag"},
      {"http://[::1]:3000/", "http", "::1", 3000, "/", std::nullopt, std::nullopt},
      {"mailto:x@example.com", "mailto", std::nullopt, std::nullopt, "x@example.com", std::nullopt,
       std::nullopt},
      {"quorvane://auth-callback#access_token=a%2Bb&state=s", "quorvane", "auth-callback",
       std::nullopt, "", std::nullopt, "access_token=a%2Bb&state=s"},
      {"?a=1&b", std::nullopt, std::nullopt, std::nullopt, "", "a=1&b", std::nullopt},
      {"http://h:/p", "http", "h", std::nullopt, "/p", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const URL url = parsed(c.text);
    EXPECT_EQ(url.absoluteString(), c.text);
    EXPECT_EQ(url.scheme(), c.scheme);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.fragment(), c.fragment);
  }
}

TEST(URL, RefusesTextThatIsNotAURL) {
  // Refused here: a raw space in the path, a bad escape, port 99999 (above 65535), an unclosed
  // bracket, a space in the scheme, and a lone newline.
  for (const char* text :
       {"http://x/a b", "http://x/%zz", "http://x:99999/", "http://[::1/", "ht tp://x", "\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(URL::fromString(text).has_value());
  }
}

TEST(URL, QueryItemsDecodeButKeepPlus) {
  // Items split on & and =. A name without = has a nullopt value, and a name with = but nothing
  // after it has an empty value. Escapes are decoded, a plus stays a plus, repeated names are kept
  // in order, and escaped UTF-8 decodes to raw bytes.
  const URL url = parsed("x://h/?a=1&b&c=&d=x%26y%3Dz&e=Email+not+confirmed&a=2&%C3%A9=%E2%80%A6");
  const std::vector<URLQueryItem> expected = {{"a", "1"},
                                              {"b", std::nullopt},
                                              {"c", ""},
                                              {"d", "x&y=z"},
                                              {"e", "Email+not+confirmed"},
                                              {"a", "2"},
                                              {"\xC3\xA9", "\xE2\x80\xA6"}};
  EXPECT_EQ(url.queryItems(), expected);
  EXPECT_TRUE(parsed("x://h/").queryItems().empty());
}

TEST(URL, AppendsPathComponentsWithOneSlashAndEncodedSegments) {
  struct Case {
    const char* base;
    const char* component;
    const char* expected;
  };
  // Exactly one slash joins base and component, whatever slashes either has. Space, ?, # and %
  // inside a segment are percent-encoded, so "a b?#%.wav" becomes "a%20b%3F%23%25.wav". Dot-dot
  // segments are kept as written rather than resolved, and the base's query and fragment stay
  // after the new path.
  const Case cases[] = {
      {"https://w.example.com", "api/limits", "https://w.example.com/api/limits"},
      {"https://w.example.com/", "api/limits", "https://w.example.com/api/limits"},
      {"https://w.example.com/base", "api/limits", "https://w.example.com/base/api/limits"},
      {"https://w.example.com/base/", "/api", "https://w.example.com/base/api"},
      {"https://s.example.com/", "storage/v1/object/audio/user/a b?#%.wav",
       "https://s.example.com/storage/v1/object/audio/user/a%20b%3F%23%25.wav"},
      {"https://s.example.com/", "storage/v1/object/audio/../../rest",
       "https://s.example.com/storage/v1/object/audio/../../rest"},
      {"https://s.example.com/", "storage/v1/object/audio/",
       "https://s.example.com/storage/v1/object/audio/"},
      {"https://w.example.com/?keep=1#f", "api", "https://w.example.com/api?keep=1#f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.component);
    EXPECT_EQ(parsed(c.base).appendingPathComponent(c.component).absoluteString(), c.expected);
  }
}

TEST(URL, QueryItemsReplaceTheQueryAndEncodeReservedCharacters) {
  // withQueryItems drops the old query and keeps the fragment. Reserved characters in values are
  // encoded while ~ . _ - are left as they are, so "a+b" becomes "a%2Bb". A nullopt value writes
  // the bare name, and an empty value writes "name=".
  const URL base = parsed("https://w.example.com/auth/native-bounce?old=1#frag");
  const std::vector<URLQueryItem> items = {
      {"state", "a+b/c=d&e?f g~._-"}, {"flag", std::nullopt}, {"\xC3\xA9", ""}};
  const URL url = base.withQueryItems(items);
  EXPECT_EQ(url.absoluteString(),
            "https://w.example.com/auth/"
            "native-bounce?state=a%2Bb%2Fc%3Dd%26e%3Ff%20g~._-&flag&%C3%A9=#frag");
  // Reading the items back must give the same list, so this encoding and the decoding are exact
  // inverses.
  EXPECT_EQ(url.queryItems(), items);
  // An empty list removes the "?" entirely rather than leaving an empty query.
  EXPECT_EQ(base.withQueryItems({}).absoluteString(),
            "https://w.example.com/auth/native-bounce#frag");

  // A whole URL as a value (the sign-in's redirect target) survives the round trip unchanged.
  const std::vector<URLQueryItem> nested = {{"redirect_to", url.absoluteString()}};
  EXPECT_EQ(base.withQueryItems(nested).queryItems(), nested);
}

TEST(URL, ResolvesRelativeReferences) {
  const URL base = parsed("http://a/b/c/d;p?q");
  struct Case {
    const char* reference;
    std::optional<std::string> expected;
  };
  // "g" replaces the last segment "d;p", giving /b/c/g, while ".." climbs one more directory. A
  // query-only reference keeps the base path, a fragment-only one keeps path and query, and "//"
  // replaces the host.
  const Case cases[] = {{"g", "http://a/b/c/g"},
                        {"../g", "http://a/b/g"},
                        {"/g?y#s", "http://a/g?y#s"},
                        {"?y", "http://a/b/c/d;p?y"},
                        {"#s", "http://a/b/c/d;p?q#s"},
                        {"//h2/x", "http://h2/x"},
                        {"https://o/p", "https://o/p"},
                        {"a b", std::nullopt},
                        // Escapes stay escapes: an encoded "/" or "." never becomes a segment.
                        {"/m/a%2F%2E%2E%2Fx", "http://a/m/a%2F%2E%2E%2Fx"},
                        {"/m/%2e%2E", "http://a/m/%2e%2E"},
                        {"/m/100%25?q=%2F", "http://a/m/100%25?q=%2F"},
                        {"/m/./x/../y", "http://a/m/y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const std::optional<URL> resolved = base.resolving(c.reference);
    EXPECT_EQ(resolved ? std::optional(resolved->absoluteString()) : std::nullopt, c.expected);
  }
  // A base with no scheme cannot resolve anything, so the result is empty.
  EXPECT_FALSE(parsed("/relative/only").resolving("g").has_value());
}

}  // namespace
}  // namespace quorvane
