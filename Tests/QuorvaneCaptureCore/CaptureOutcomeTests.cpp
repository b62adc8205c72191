/*
 * Checks how CaptureOutcome::resolve turns a frame count, a peak level and an optional writer
 * failure into one outcome, and what each outcome then reports. The first test fixes the order in
 * which the inputs are weighed. The second ties each outcome to whether it is uploaded, its title
 * and its refusal text.
 */
#include "QuorvaneCaptureCore/CaptureOutcome.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane {
namespace {

TEST(CaptureOutcome, ResolvesInOrderFailureFramesPeak) {
  // The NaN case expects a NaN peak with a positive frame count to resolve as clean, so the
  // silence test must not treat NaN as below the floor.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::int64_t frames;
    float peak;
    std::optional<std::string> failure;
    CaptureOutcome expected;
  };
  // Precedence as traced by these rows: any failure string, even an empty one, gives writerFailed
  // first; then frames of zero or less give noFrames; only then is a peak under 0.0001 silent. So
  // 1 frame at 0.00009 is silent, but 1 frame at exactly 0.0001 is clean.
  const Case cases[] = {
      {"failure beats no frames", 0, 0, "disk full", CaptureOutcome::writerFailed("disk full")},
      {"empty failure text", 100, 1, "", CaptureOutcome::writerFailed("")},
      {"no frames", 0, 1, std::nullopt, CaptureOutcome::noFrames()},
      {"negative frames", -5, 1, std::nullopt, CaptureOutcome::noFrames()},
      {"below the floor", 1, 0.00009f, std::nullopt, CaptureOutcome::silent()},
      {"at the floor", 1, 0.0001f, std::nullopt, CaptureOutcome::clean()},
      {"NaN peak", 1, nan, std::nullopt, CaptureOutcome::clean()},
      {"loud", 48000, 0.5f, std::nullopt, CaptureOutcome::clean()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptureOutcome::resolve(c.frames, c.peak, c.failure), c.expected);
  }
  // Equality also compares the carried failure text, not only the kind of outcome.
  EXPECT_NE(CaptureOutcome::writerFailed("a"), CaptureOutcome::writerFailed("b"));
}

TEST(CaptureOutcome, OnlyCleanIsUploadedAndEveryOtherExplainsWhy) {
  struct Case {
    CaptureOutcome outcome;
    bool uploadable;
    std::string_view title;
    std::optional<std::string> refusal;
  };
  // The writerFailed refusal is a fixed sentence, a blank line, then the failure text verbatim, so
  // an empty failure still leaves the trailing "\n\n".
  const Case cases[] = {
      {CaptureOutcome::clean(), true, "Recording finished", std::nullopt},
      {CaptureOutcome::noFrames(), false, "Nothing was recorded",
       "The capture produced no audio at all."},
      {CaptureOutcome::silent(), false, "Recorded, but silent",
       "Frames were written and nothing audible was captured, so this was not uploaded."},
      {CaptureOutcome::writerFailed("convert: bad format"), false, "The recording was cut short",
       "Writing the audio failed partway through, so this capture is incomplete and was not "
       "uploaded.\n\nconvert: bad format"},
      {CaptureOutcome::writerFailed(""), false, "The recording was cut short",
       "Writing the audio failed partway through, so this capture is incomplete and was not "
       "uploaded.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.outcome.isUploadable(), c.uploadable);
    EXPECT_EQ(c.outcome.title(), c.title);
    EXPECT_EQ(c.outcome.refusal(), c.refusal);
  }
}

}  // namespace
}  // namespace quorvane
