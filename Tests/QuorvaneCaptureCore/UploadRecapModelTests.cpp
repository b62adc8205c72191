/*
 * Pins the exact text that the upload and recap cards show. Each test feeds a snapshot struct into
 * a presentation resolver and compares the fields it produces. formatDuration is checked first on
 * its own, because the same duration text appears in the upload subtitle, the recap metadata and
 * both accessibility labels. A table then walks the upload card through each phase, and further
 * tests check trimmed titles and the full action items. The recap tests show that make returns a
 * card only for a ready recap with a non-blank summary. The last test ties each action's raw
 * string to its case name in both directions.
 */
#include "QuorvaneCaptureCore/UploadRecapModel.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane {
namespace {

using Action = UploadRecapCardAction;

// Fills only the id, title, availability and summary. Languages, speakers and revision stay empty,
// so the card's metadata stays empty unless a test sets them.
MacRecapCardSnapshot readyRecap(std::string title, std::string summary) {
  MacRecapCardSnapshot snapshot;
  snapshot.id = "r";
  snapshot.title = std::move(title);
  snapshot.availability = MacRecapAvailability::ready;
  snapshot.summary = std::move(summary);
  return snapshot;
}

TEST(FormatDuration, WritesMinutesOrHoursAndRefusesUnreadableLengths) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> seconds;
    const char* text;
  };
  // Durations under an hour print as m:ss and from 3600 on as h:mm:ss, with hours not wrapped, so
  // 360000 gives 100:00:00. 59.9 gives 0:59, so fractions are cut off, not rounded. Negative
  // lengths clamp to 0:00, while NaN, infinity and 1e19 are all refused as unknown.
  const Case cases[] = {
      {std::nullopt, "Duration unknown"},
      {59.9, "0:59"},
      {61, "1:01"},
      {3599, "59:59"},
      {3600, "1:00:00"},
      {3725, "1:02:05"},
      {360000, "100:00:00"},
      {-5, "0:00"},
      {kNaN, "Duration unknown"},
      {kInfinity, "Duration unknown"},
      {1e19, "Duration unknown"},
  };
  for (const Case& c : cases) {
    // A missing duration is traced as -1, which no case uses, so its failures stay distinguishable
    // from the -5 case.
    SCOPED_TRACE(c.seconds.value_or(-1));
    EXPECT_EQ(formatDuration(c.seconds), c.text);
  }
}

TEST(MacUploadCardPresentation, ResolvesEachPhase) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    MacUploadPhase phase;
    std::optional<double> progress;
    bool retry;
    std::optional<std::string> file;
    const char* phaseText;
    std::optional<double> shownProgress;
    std::vector<Action> actions;
    const char* durability;
  };
  // Progress is shown only while uploading or failed: uploading clamps it into 0 to 1, and NaN or
  // no value show as 0, while failed passes it through unchanged. Retry is offered only in the
  // failed phase, even when the retry flag is set. Show in Finder and the kept-safely text follow
  // whether a file path is present, even an empty one.
  const Case cases[] = {
      {"queued ignores progress",
       MacUploadPhase::queued,
       0.5,
       false,
       std::nullopt,
       "Queued",
       std::nullopt,
       {},
       "Local audio status unknown"},
      {"queued with an empty path",
       MacUploadPhase::queued,
       std::nullopt,
       false,
       "",
       "Queued",
       std::nullopt,
       {Action::showInFinder},
       "Local audio kept safely"},
      {"uploading above 1",
       MacUploadPhase::uploading,
       1.7,
       false,
       std::nullopt,
       "Uploading",
       1.0,
       {},
       "Local audio status unknown"},
      {"uploading below 0",
       MacUploadPhase::uploading,
       -0.2,
       false,
       std::nullopt,
       "Uploading",
       0.0,
       {},
       "Local audio status unknown"},
      {"uploading NaN",
       MacUploadPhase::uploading,
       kNaN,
       false,
       std::nullopt,
       "Uploading",
       0.0,
       {},
       "Local audio status unknown"},
      {"uploading without progress",
       MacUploadPhase::uploading,
       std::nullopt,
       true,
       std::nullopt,
       "Uploading",
       0.0,
       {},
       "Local audio status unknown"},
      {"failed with retry and file",
       MacUploadPhase::failed,
       std::nullopt,
       true,
       "/x.wav",
       "Upload failed",
       std::nullopt,
       {Action::retryUpload, Action::showInFinder},
       "Local audio kept safely"},
      {"failed keeps progress",
       MacUploadPhase::failed,
       0.25,
       false,
       std::nullopt,
       "Upload failed",
       0.25,
       {},
       "Local audio status unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The positional fields are id, title, duration in seconds, phase, progress, file path and the
    // retry flag.
    const auto card = MacUploadCardPresentation::resolve(
        {"id-1", "Standup", 61, c.phase, c.progress, c.file, c.retry});
    EXPECT_EQ(card.id, "id-1");
    EXPECT_EQ(card.phaseText, c.phaseText);
    EXPECT_EQ(card.progress, c.shownProgress);
    EXPECT_EQ(card.durabilityText, c.durability);
    std::vector<Action> actions;
    // Only the action kinds are compared here; their labels and flags are checked in the next
    // test.
    for (const auto& item : card.actions) actions.push_back(item.action);
    EXPECT_EQ(actions, c.actions);
  }
}

TEST(MacUploadCardPresentation, WritesTheExactTexts) {
  MacUploadCardSnapshot blankTitle;
  // Spaces, a tab, a no-break space and a newline all count as blank, so trimming covers more than
  // ASCII space. A default snapshot is queued with no duration, which fills the rest of the label.
  blankTitle.title = " \t\u00A0\n";
  const auto blank = MacUploadCardPresentation::resolve(blankTitle);
  EXPECT_EQ(blank.title, "Untitled recording");
  EXPECT_EQ(blank.subtitle, "Duration unknown");
  // The label joins the title, phase text, duration text and durability text with ", ".
  EXPECT_EQ(blank.accessibilityLabel,
            "Untitled recording, Queued, Duration unknown, Local audio status unknown");

  const auto failed = MacUploadCardPresentation::resolve(
      {"id", "  Weekly sync\n", 3725, MacUploadPhase::failed, std::nullopt, "/a.wav", true});
  EXPECT_EQ(failed.title, "Weekly sync");
  // The retry item's accessibility text embeds the trimmed title, not the raw one.
  const std::vector<UploadRecapActionItem> actions = {
      {Action::retryUpload, "Retry", "Retry upload for Weekly sync", true, false},
      {Action::showInFinder, "Show in Finder", "Show local audio file in Finder", true, false}};
  EXPECT_EQ(failed.actions, actions);
  EXPECT_EQ(failed.accessibilityLabel,
            "Weekly sync, Upload failed, 1:02:05, Local audio kept safely");
}

TEST(MacRecapCardPresentation, NeedsAReadyRecapWithASummary) {
  MacRecapCardSnapshot snapshot = readyRecap("Title", "Summary");
  snapshot.availability = MacRecapAvailability::pending;
  // A pending recap gives no card, even though its summary is present.
  EXPECT_EQ(MacRecapCardPresentation::make(snapshot), std::nullopt);
  snapshot.availability = MacRecapAvailability::ready;
  // The ideographic space U+3000 counts as blank too, so a summary of only whitespace gives no
  // card.
  snapshot.summary = "\n \t\u3000";
  EXPECT_EQ(MacRecapCardPresentation::make(snapshot), std::nullopt);
  snapshot.summary.reset();
  EXPECT_EQ(MacRecapCardPresentation::make(snapshot), std::nullopt);
}

TEST(MacRecapCardPresentation, BuildsTextsMetadataAndActions) {
  // Positional fields: id, an empty title that falls back to "Meeting recap", availability,
  // summary, 90 seconds, languages, speakers, revision, decisions and action items.
  const MacRecapCardSnapshot full{"r",
                                  "",
                                  MacRecapAvailability::ready,
                                  "  The summary \n",
                                  90,
                                  {"en", "de"},
                                  {"Ann", "Bo"},
                                  "r7",
                                  {"Ship it"},
                                  {"Write notes"}};
  const auto card = MacRecapCardPresentation::make(full);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title, "Meeting recap");
  EXPECT_EQ(card->summary, "The summary");
  // Metadata order is duration, then the languages joined by ", ", then the speaker count.
  EXPECT_EQ(card->metadata, (std::vector<std::string>{"1:30", "en, de", "2 speakers"}));
  EXPECT_EQ(card->decisions, full.decisions);
  EXPECT_EQ(card->actionsList, full.actions);
  EXPECT_EQ(card->revisionText, "Revision r7");
  // The label is the title, "ready recap", then each metadata entry, all joined by ", ".
  EXPECT_EQ(card->accessibilityLabel, "Meeting recap, ready recap, 1:30, en, de, 2 speakers");
  const std::vector<UploadRecapActionItem> actions = {
      {Action::openRecap, "Open", "Open recap", true, false},
      {Action::copyRecap, "Copy", "Copy recap text", true, false},
      {Action::sendRecap, "Send recap", "Open Quorvane on the web to send recap", true, true}};
  EXPECT_EQ(card->actions, actions);

  MacRecapCardSnapshot oneSpeaker = readyRecap("Sync", "S");
  oneSpeaker.speakers = {"Ann"};
  const auto bare = MacRecapCardPresentation::make(oneSpeaker);
  ASSERT_TRUE(bare);
  // The count is printed without a singular form, and with no duration or languages only the
  // speaker entry remains.
  EXPECT_EQ(bare->metadata, std::vector<std::string>{"1 speakers"});
  EXPECT_EQ(bare->revisionText, std::nullopt);
  const auto none = MacRecapCardPresentation::make(readyRecap("Sync", "S"));
  // With empty metadata the label still ends in the separator after "ready recap".
  EXPECT_EQ(none->accessibilityLabel, "Sync, ready recap, ");
}

TEST(UploadRecapCardAction, RawValuesAreTheCaseNames) {
  const char* names[] = {"retryUpload", "showInFinder", "openRecap", "copyRecap", "sendRecap"};
  // The names array must list the actions in the same order as kAllUploadRecapCardActions, and
  // hold at least as many entries.
  for (std::size_t i = 0; i < kAllUploadRecapCardActions.size(); ++i) {
    EXPECT_EQ(rawValue(kAllUploadRecapCardActions[i]), names[i]);
    EXPECT_EQ(uploadRecapCardActionFromRaw(names[i]), kAllUploadRecapCardActions[i]);
  }
  EXPECT_EQ(macUploadPhaseFromRaw("uploading"), MacUploadPhase::uploading);
  // Parsing from the raw string is case-sensitive.
  EXPECT_EQ(macUploadPhaseFromRaw("Uploading"), std::nullopt);
}

}  // namespace
}  // namespace quorvane
