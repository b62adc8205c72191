/*
 * Builds the configuration from Info.plist entries through small validating readers that throw
 * ConfigError. It decides whether an address belongs to the app by comparing normalized origins,
 * not URL text. The web-address override is read, validated and written in user defaults under one
 * key. load applies the override only when it validates and otherwise keeps the bundle's address.
 */
#include "QuorvaneApp/Service/AppConfig.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Foundation/Text.hpp"

namespace quorvane {
namespace {

// Lower-cases ASCII only: bytes outside A–Z, UTF-8 sequences included, pass unchanged, so the
// result never depends on the locale.
std::string lowercased(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// A required text: present, a string and not empty (blanks pass untrimmed). Other kinds count as
// missing.
std::string requiredString(const Bundle& bundle, const std::string& key) {
  const std::optional<PropertyListValue> value = bundle.objectForInfoDictionaryKey(key);
  const std::string* text = value ? value->get<std::string>() : nullptr;
  if (text == nullptr || text->empty()) throw AppConfig::ConfigError::missing(key);
  return *text;
}

// A required URL: any scheme, with or without a host.
URL requiredURL(const Bundle& bundle, const std::string& key) {
  std::string text = requiredString(bundle, key);
  std::optional<URL> url = URL::fromString(text);
  // A text without a scheme, such as a bare host name, is reported as malformed with its text. An
  // empty entry was already reported as missing by requiredString.
  if (!url || !url->scheme()) throw AppConfig::ConfigError::malformed(key, std::move(text));
  return *url;
}

// scheme://host:port in lower case with the scheme's default port spelled out, so that two
// spellings of one origin compare equal; absent without a scheme or a host. An empty authority
// ("file:///etc", "http:///x") names no host: treated as one, every such URL would share an origin.
std::optional<std::string> origin(const URL& url) {
  const std::optional<std::string> scheme = url.scheme();
  const std::optional<std::string> host = url.host();
  if (!scheme || !host || host->empty()) return std::nullopt;
  const std::string lowerScheme = lowercased(*scheme);
  // -1 marks an unknown default port for schemes other than http and https, so such URLs still
  // compare by scheme and host.
  int port = -1;
  if (const std::optional<int> explicitPort = url.port()) {
    port = *explicitPort;
  } else if (lowerScheme == "https") {
    port = 443;
  } else if (lowerScheme == "http") {
    port = 80;
  }
  return lowerScheme + "://" + lowercased(*host) + ":" + std::to_string(port);
}

}  // namespace

AppConfig AppConfig::load(const Bundle& bundle, const std::shared_ptr<UserDefaults>& defaults) {
  URL compiledWebURL = requiredURL(bundle, "QRVWebURL");
  // A bad or absent override never throws here; serverURLOverride turns it into nullopt and the
  // bundle's address is used.
  URL webURL = serverURLOverride(defaults).value_or(compiledWebURL);
  URL supabaseURL = requiredURL(bundle, "QRVSupabaseURL");
  std::string supabaseAnonKey = requiredString(bundle, "QRVSupabaseAnonKey");
  std::string callbackScheme = requiredString(bundle, "QRVCallbackScheme");
  return AppConfig{std::move(webURL), std::move(compiledWebURL), std::move(supabaseURL),
                   std::move(supabaseAnonKey), std::move(callbackScheme)};
}

std::optional<URL> AppConfig::serverURLOverride(const std::shared_ptr<UserDefaults>& defaults) {
  const std::optional<std::string> stored = defaults->stringForKey(kServerURLOverrideKey);
  if (!stored) return std::nullopt;
  return validatedServerURL(*stored);
}

std::optional<URL> AppConfig::validatedServerURL(std::string_view text) {
  // Whitespace and newlines around the text are trimmed first, so a pasted address with a trailing
  // newline still validates.
  std::optional<URL> url = URL::fromString(Text::trimmingWhitespaceAndNewlines(text));
  if (!url) return std::nullopt;
  const std::string scheme = lowercased(url->scheme().value_or(""));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (url->host().value_or("").empty()) return std::nullopt;
  return url;
}

void AppConfig::setServerURLOverride(const std::optional<URL>& url,
                                     const std::shared_ptr<UserDefaults>& defaults) {
  if (url) {
    // Stores the absolute string, which validatedServerURL checks again when it is read back.
    defaults->set(kServerURLOverrideKey, url->absoluteString());
  } else {
    defaults->removeObjectForKey(kServerURLOverrideKey);
  }
}

std::string AppConfig::projectRef() const {
  const std::string host = supabaseURL.host().value_or("");
  std::size_t start = 0;
  // Returns the first non-empty dot-separated label. "abc.example.co" gives "abc". ".abc.x" skips
  // the empty leading label and gives "abc". An empty or all-dot host gives "unknown".
  while (start < host.size()) {
    // find returns npos when no dot remains; min clamps it to the length, so a host without dots
    // is returned whole.
    const std::size_t end = std::min(host.find('.', start), host.size());
    if (end > start) return host.substr(start, end - start);
    start = end + 1;
  }
  return "unknown";
}

bool AppConfig::isInternal(const URL& url) const {
  const std::optional<std::string> candidate = origin(url);
  // Returning here keeps a URL without an origin from matching a configured URL that also lacks
  // one, since two empty optionals would compare equal.
  if (!candidate) return false;
  return candidate == origin(webURL) || candidate == origin(supabaseURL);
}

AppConfig::ConfigError AppConfig::ConfigError::missing(std::string key) {
  return ConfigError(Kind::missing, std::move(key), {});
}

AppConfig::ConfigError AppConfig::ConfigError::malformed(std::string key, std::string value) {
  return ConfigError(Kind::malformed, std::move(key), std::move(value));
}

AppConfig::ConfigError::ConfigError(Kind kind, std::string key, std::string value)
    : kind_(kind), key_(std::move(key)), value_(std::move(value)) {
  // Built once, so what() returns a pointer that stays valid for the error's lifetime. Only
  // malformed includes the offending value.
  description_ = kind_ == Kind::missing
                     ? "Info.plist is missing " + key_ +
                           ". Rebuild with Scripts/make-app.sh, which reads apps/web/.env.local."
                     : "Info.plist " + key_ + " is not a URL: " + value_;
}

}  // namespace quorvane
