// The run-time configuration of the client: where the web application and the backend live, the
// backend's public key and the scheme on which browser sign-in returns. Read once at launch from
// the bundle's Info.plist, with one override of the web application's address that the user picks
// from the status menu (kept in the user defaults, effective at the next launch). An immutable
// value: any thread.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

namespace quorvane {

struct AppConfig {
  class ConfigError;

  static constexpr std::string_view kServerURLOverrideKey =
      "quorvane.mac.settings.serverURLOverride";

  URL webURL;          // the override when one is stored and valid, else compiledWebURL
  URL compiledWebURL;  // "QRVWebURL" as the bundle gives it
  URL supabaseURL;     // "QRVSupabaseURL"
  std::string supabaseAnonKey;
  std::string callbackScheme;

  // Reads "QRVWebURL", the override, "QRVSupabaseURL", "QRVSupabaseAnonKey" and "QRVCallbackScheme"
  // in this order; the first bad key is thrown as ConfigError and later keys are not read.
  static AppConfig load(const Bundle& bundle,
                        const std::shared_ptr<UserDefaults>& defaults = UserDefaults::standard());

  // The stored override when it passes validatedServerURL; an invalid one is ignored (and left
  // stored).
  static std::optional<URL> serverURLOverride(
      const std::shared_ptr<UserDefaults>& defaults = UserDefaults::standard());
  // The trimmed text as a URL when its scheme is http or https (any case) and it has a host.
  static std::optional<URL> validatedServerURL(std::string_view text);
  // Stores the URL's text as the override, or removes the override; the running configuration keeps
  // its value.
  static void setServerURLOverride(
      const std::optional<URL>& url,
      const std::shared_ptr<UserDefaults>& defaults = UserDefaults::standard());

  // The first label of the backend's host ("unknown" without one); names the Keychain account.
  std::string projectRef() const;
  // Whether the URL has the origin of the web application or of the backend.
  bool isInternal(const URL& url) const;

  bool operator==(const AppConfig&) const = default;
};

class AppConfig::ConfigError : public std::exception {
 public:
  enum class Kind { missing, malformed };

  static ConfigError missing(std::string key);
  static ConfigError malformed(std::string key, std::string value);

  Kind kind() const { return kind_; }
  const std::string& key() const { return key_; }
  const std::string& value() const { return value_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const ConfigError& other) const {
    return kind_ == other.kind_ && key_ == other.key_ && value_ == other.value_;
  }

 private:
  ConfigError(Kind kind, std::string key, std::string value);

  Kind kind_;
  std::string key_;
  std::string value_;
  std::string description_;
};

}  // namespace quorvane
