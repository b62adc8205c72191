/*
 * Tests how AppConfig reads its settings from an Info.plist and a user-defaults store. bundleWith
 * writes an Entries map as a small XML plist in a new temporary directory and wraps it in a
 * Bundle, so each case copies completeEntries and then sets or erases one key. loadFailure catches
 * the ConfigError a bad plist throws, and records a test failure if loading succeeds. The tests
 * cover the four required keys and the server URL override, the error reported for the first bad
 * key, and the plist the build generates. They also cover override validation, plus the project
 * reference and internal-URL check derived from the configured URLs.
 */
#include "QuorvaneApp/Service/AppConfig.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using Entries =
    std::map<std::string, std::string>;  // key -> plist value element, e.g. "<string>x</string>"

// The four keys a load needs. With the backend host "abcdefgh.backend.example.test", projectRef()
// gives its first label, "abcdefgh".
Entries completeEntries() {
  return {{"QRVWebURL", "<string>https://app.example.test</string>"},
          {"QRVSupabaseURL", "<string>https://abcdefgh.backend.example.test</string>"},
          {"QRVSupabaseAnonKey", "<string>anon-key</string>"},
          {"QRVCallbackScheme", "<string>quorvane</string>"}};
}

Bundle bundleWith(const Entries& entries) {
  const std::filesystem::path path = test::makeTemporaryDirectory("config") / "Info.plist";
  std::ofstream file(path);
  file << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
  // std::map iterates in sorted key order, so the plist lists keys alphabetically; each value is
  // written raw and must already be a whole plist element.
  for (const auto& [key, value] : entries) file << "<key>" << key << "</key>" << value;
  file << "</dict></plist>\n";
  // Closing flushes the file before Bundle reads it.
  file.close();
  return Bundle(path);
}

// The parse result is dereferenced without a check, so tests pass it only text URL::fromString
// accepts.
URL url(std::string_view text) { return *URL::fromString(text); }

AppConfig::ConfigError loadFailure(const Entries& entries) {
  try {
    AppConfig::load(bundleWith(entries), UserDefaults::inMemory());
  } catch (const AppConfig::ConfigError& error) {
    return error;
  }
  ADD_FAILURE() << "the configuration loaded";
  // Reached only after ADD_FAILURE, so the caller's comparison still runs and simply fails instead
  // of the test crashing.
  return AppConfig::ConfigError::missing("");
}

TEST(AppConfig, LoadsTheFourKeysAndAppliesAValidOverride) {
  const auto defaults = UserDefaults::inMemory();
  const AppConfig plain = AppConfig::load(bundleWith(completeEntries()), defaults);
  EXPECT_EQ(plain.webURL, url("https://app.example.test"));
  EXPECT_EQ(plain.compiledWebURL, plain.webURL);
  EXPECT_EQ(plain.supabaseAnonKey, "anon-key");
  EXPECT_EQ(plain.callbackScheme, "quorvane");
  EXPECT_EQ(plain.projectRef(), "abcdefgh");

  // The override is stored wrapped in spaces, a newline and a tab; load trims them before using it
  // as webURL, while compiledWebURL keeps the plist value.
  defaults->set(AppConfig::kServerURLOverrideKey, " \n https://preview.example.test:8443/base \t");
  const AppConfig overridden = AppConfig::load(bundleWith(completeEntries()), defaults);
  EXPECT_EQ(overridden.webURL, url("https://preview.example.test:8443/base"));
  EXPECT_EQ(overridden.compiledWebURL, url("https://app.example.test"));

  // Setting nullopt removes the stored override, and setting a URL stores its absolute string form
  // under kServerURLOverrideKey.
  AppConfig::setServerURLOverride(std::nullopt, defaults);
  EXPECT_EQ(AppConfig::serverURLOverride(defaults), std::nullopt);
  AppConfig::setServerURLOverride(url("http://localhost:3000"), defaults);
  EXPECT_EQ(defaults->stringForKey(AppConfig::kServerURLOverrideKey), "http://localhost:3000");
}

TEST(AppConfig, ReportsTheFirstBadKeyWithItsText) {
  struct Case {
    const char* name;
    std::string key;
    std::optional<std::string> value;  // absent: the key is removed
    AppConfig::ConfigError expected;
    std::string description;
  };
  // A removed key and an empty string both report missing, as does a value of the wrong plist type
  // such as integer. Text without a scheme reports malformed and carries the offending text.
  // Descriptions are compared only where a case gives one.
  const Case cases[] = {
      {"no web URL", "QRVWebURL", std::nullopt, AppConfig::ConfigError::missing("QRVWebURL"),
       "Info.plist is missing QRVWebURL. Rebuild with Scripts/make-app.sh, which reads "
       "apps/web/.env.local."},
      {"backend URL without a scheme", "QRVSupabaseURL", "<string>backend.example.test</string>",
       AppConfig::ConfigError::malformed("QRVSupabaseURL", "backend.example.test"),
       "Info.plist QRVSupabaseURL is not a URL: backend.example.test"},
      {"empty callback scheme", "QRVCallbackScheme", "<string></string>",
       AppConfig::ConfigError::missing("QRVCallbackScheme"), ""},
      {"key as a number", "QRVSupabaseAnonKey", "<integer>7</integer>",
       AppConfig::ConfigError::missing("QRVSupabaseAnonKey"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entries entries = completeEntries();
    if (c.value) {
      entries[c.key] = *c.value;
    } else {
      entries.erase(c.key);
    }
    const AppConfig::ConfigError error = loadFailure(entries);
    EXPECT_EQ(error, c.expected);
    if (!c.description.empty()) {
      EXPECT_EQ(error.description(), c.description);
    }
  }
  // Blanks are a value; the first failing key wins and later keys are not read.
  Entries blanks = completeEntries();
  blanks["QRVSupabaseAnonKey"] = "<string>   </string>";
  // Three spaces are kept as the key's value, unlike the empty string in the cases above, which
  // counts as missing.
  EXPECT_EQ(AppConfig::load(bundleWith(blanks), UserDefaults::inMemory()).supabaseAnonKey, "   ");
  Entries twoBad = completeEntries();
  twoBad.erase("QRVWebURL");
  twoBad.erase("QRVCallbackScheme");
  // Both QRVWebURL and QRVCallbackScheme are erased, yet only QRVWebURL is reported, because it is
  // checked first.
  EXPECT_EQ(loadFailure(twoBad), AppConfig::ConfigError::missing("QRVWebURL"));
}

TEST(AppConfig, LoadsTheInfoPlistTheBuildGenerates) {
  // QUORVANE_INFO_PLIST is a path supplied by the build, so the test checks only the shape of the
  // values, whatever the build fills in.
  const AppConfig config = AppConfig::load(Bundle(QUORVANE_INFO_PLIST), UserDefaults::inMemory());
  EXPECT_TRUE(config.compiledWebURL.scheme().has_value());
  EXPECT_TRUE(config.supabaseURL.host().has_value());
  EXPECT_FALSE(config.callbackScheme.empty());
}

TEST(AppConfig, ValidatesServerOverrides) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {{"HTTPS://Preview.Example.test", true},
                        {"http://127.0.0.1:3000", true},
                        {"ftp://example.test", false},
                        {"https://", false},
                        {"mailto:someone@example.test", false},
                        {"not a url", false},
                        {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AppConfig::validatedServerURL(c.text).has_value(), c.valid);
  }
  const auto defaults = UserDefaults::inMemory();
  defaults->set(AppConfig::kServerURLOverrideKey, "ftp://example.test");
  // An invalid stored override is ignored at load, so webURL falls back to the compiled URL; load
  // does not erase the stored text.
  const AppConfig config = AppConfig::load(bundleWith(completeEntries()), defaults);
  EXPECT_EQ(config.webURL, config.compiledWebURL);
  EXPECT_EQ(defaults->stringForKey(AppConfig::kServerURLOverrideKey),
            "ftp://example.test");  // left stored
}

TEST(AppConfig, DerivesProjectReferenceAndSameOriginTest) {
  Entries entries = completeEntries();
  entries["QRVSupabaseURL"] = "<string>http://127.0.0.1:54321</string>";
  const AppConfig local = AppConfig::load(bundleWith(entries), UserDefaults::inMemory());
  EXPECT_EQ(local.projectRef(), "127");
  entries["QRVSupabaseURL"] = "<string>quorvane-backend:local</string>";
  EXPECT_EQ(AppConfig::load(bundleWith(entries), UserDefaults::inMemory()).projectRef(), "unknown");

  const AppConfig config = AppConfig::load(bundleWith(completeEntries()), UserDefaults::inMemory());
  struct Case {
    const char* url;
    bool internal;
  };
  // A URL is internal only when its scheme, host and port all match. Host case is ignored, and an
  // explicit 443 on https equals no port. A different scheme or port breaks the match. The backend
  // host counts as internal too, while relative and hostless URLs never do.
  const Case cases[] = {
      {"HTTPS://APP.example.test/meetings/1", true},
      {"https://app.example.test:443/x", true},
      {"http://app.example.test/x", false},
      {"https://app.example.test:8443/x", false},
      {"https://abcdefgh.backend.example.test/auth/v1/user", true},
      {"https://elsewhere.example.test/", false},
      {"quorvane://app.example.test/", false},
      {"/relative/path", false},
      {"file:///etc/passwd", false},
      {"https:///meetings/1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(config.isInternal(url(c.url)), c.internal);
  }

  // An empty authority is no host, so a backend configured without one matches nothing.
  for (const char* backend : {"file:///srv/backend", "http:///x"}) {
    SCOPED_TRACE(backend);
    entries = completeEntries();
    entries["QRVSupabaseURL"] = std::string("<string>") + backend + "</string>";
    const AppConfig hostless = AppConfig::load(bundleWith(entries), UserDefaults::inMemory());
    // The list includes the backend's own URL, so even an exact copy of it is not internal.
    for (const char* text : {"file:///etc/passwd", "http:///x", "http:///y", backend}) {
      EXPECT_FALSE(hostless.isInternal(url(text))) << text;
    }
  }
}

}  // namespace
}  // namespace quorvane
