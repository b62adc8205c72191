/*
 * Checks that each Mac capture fallback case maps to its raw string, headline, detail text and
 * System Settings flag, and that parsing accepts only exact raw strings. The first test walks
 * kAllMacCaptureFallbacks in index order against a table, so the order and size of that list are
 * checked too. The second test feeds optional strings, including an absent one, to
 * parseMacCaptureFallback.
 */
#include "QuorvaneCaptureCore/MacCaptureFallback.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(MacCaptureFallback, CarriesItsWordsInOrder) {
  struct Case {
    MacCaptureFallback fallback;
    std::string_view raw;
    std::string_view headline;
    std::string_view detail;
    bool opensSettings;
  };
  const Case cases[] = {
      {MacCaptureFallback::systemAudioDenied, "system-audio-denied",
       "Microphone only \u2014 system audio is off",
       "Quorvane is not allowed to record this Mac's audio, so the other people in the call will "
       "not be "
       "recorded. Allow Quorvane under System Audio Recording, then start again.",
       true},
      {MacCaptureFallback::systemAudioUnavailable, "system-audio-unavailable",
       "Microphone only \u2014 system audio is off",
       "Quorvane could not open this Mac's audio, so only your microphone is being recorded. "
       "Restarting "
       "the app usually clears this.",
       false},
      {MacCaptureFallback::noSystemAudioSource, "no-system-audio-source",
       "Microphone only \u2014 nothing is playing yet",
       "No app on this Mac is playing audio, so there is nothing to capture from the call yet. "
       "Join the "
       "meeting first, then start recording to include everyone.",
       false},
      {MacCaptureFallback::browserMeeting, "browser-meeting",
       "Microphone only \u2014 browser meeting",
       "This recording was routed to the browser, which can only reach your microphone. The other "
       "people in the call will not be recorded.",
       false},
  };
  // ASSERT rather than EXPECT, so a size mismatch stops the test before indexing
  // kAllMacCaptureFallbacks by the table's index runs past its end. A new fallback therefore needs
  // a new row in the same position.
  ASSERT_EQ(kAllMacCaptureFallbacks.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(kAllMacCaptureFallbacks[i], c.fallback);
    EXPECT_EQ(rawValue(c.fallback), c.raw);
    // Round trip: parsing the raw string of a case must give back that same case.
    EXPECT_EQ(macCaptureFallbackFromRaw(c.raw), c.fallback);
    EXPECT_EQ(headline(c.fallback), c.headline);
    EXPECT_EQ(detailText(c.fallback), c.detail);
    // Of the four rows, only systemAudioDenied expects the System Settings shortcut.
    EXPECT_EQ(opensSystemSettings(c.fallback), c.opensSettings);
  }
}

TEST(MacCaptureFallback, ParsesOnlyExactRawValues) {
  struct Case {
    std::optional<std::string> raw;
    std::optional<MacCaptureFallback> expected;
  };
  // Changed case, a leading space and the camelCase spelling must all fail; only exact kebab-case
  // strings parse. Absent and empty input both give no fallback.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"Browser-Meeting", std::nullopt},
      {" browser-meeting", std::nullopt},
      {"browserMeeting", std::nullopt},
      {"browser-meeting", MacCaptureFallback::browserMeeting},
      {"system-audio-denied", MacCaptureFallback::systemAudioDenied},
  };
  for (const Case& c : cases) {
    // value_or supplies a readable trace label for the absent-input row.
    SCOPED_TRACE(c.raw.value_or("(absent)"));
    EXPECT_EQ(parseMacCaptureFallback(c.raw), c.expected);
  }
}

}  // namespace
}  // namespace quorvane
