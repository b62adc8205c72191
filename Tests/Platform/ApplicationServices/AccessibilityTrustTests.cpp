/*
 * Checks when the trust options ask for a prompt, and how the standard trust object answers on
 * Linux. There it never reports the process as trusted. It writes one log line, and only when a
 * prompt is asked for.
 */
#include "Platform/ApplicationServices/AccessibilityTrust.hpp"

#include <gtest/gtest.h>

#include "Platform/Foundation/Log.hpp"

namespace quorvane::applicationservices {
namespace {

TEST(AccessibilityTrust, OnlyABooleanTruePromptOptionAsksToPrompt) {
  const std::string key(kAXTrustedCheckOptionPrompt);
  EXPECT_EQ(key, "AXTrustedCheckOptionPrompt");
  struct Case {
    const char* name;
    PropertyListValue::Dictionary options;
    bool prompts;
  };
  const Case cases[] = {
      {"no options", {}, false},        {"true", {{key, true}}, true},
      {"false", {{key, false}}, false}, {"a text", {{key, "true"}}, false},
      {"a number", {{key, 1}}, false},  {"another key", {{"Prompt", true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the exact prompt key with a boolean true prompts; the text "true", the number 1 or a
    // true under another key do not.
    EXPECT_EQ(AccessibilityTrust::asksToPrompt(c.options), c.prompts);
  }
}

TEST(AccessibilityTrust, LinuxNeverTrustsAndSaysThereIsNobodyToAsk) {
  const std::shared_ptr<AccessibilityTrust> trust = AccessibilityTrust::standard();
  const Log::Capture log;
  EXPECT_FALSE(trust->isProcessTrusted());
  EXPECT_FALSE(trust->isProcessTrustedWithOptions({}));
  EXPECT_TRUE(log.lines().empty());
  // The same false result, but asking to prompt now writes exactly one log line where the calls
  // without the option wrote none.
  EXPECT_FALSE(
      trust->isProcessTrustedWithOptions({{std::string(kAXTrustedCheckOptionPrompt), true}}));
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace quorvane::applicationservices
