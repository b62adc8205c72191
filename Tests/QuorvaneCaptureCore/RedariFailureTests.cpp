/*
 * Checks how service failure reports are handled. `parse` decides whether a (type, error) pair
 * becomes a `Notice`. `Notice` maps the type to a user-facing message and a fatal flag.
 * `isKeytermRefusal` recognises rejections caused by keyterms. The tables pin down the rules for
 * missing, empty, ignored and unknown types.
 */
#include "QuorvaneCaptureCore/RedariFailure.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Notice = RedariFailure::Notice;

TEST(RedariFailure, TurnsReportsIntoNoticesOrIgnoresThem) {
  struct Case {
    const char* name;
    std::optional<std::string_view> type;
    std::optional<std::string_view> error;
    std::optional<Notice> notice;
  };
  // A missing or empty type gives no notice. The quiet-audio and throttling types are ignored
  // whatever their text. A known type is kept, with missing text stored as "". An unknown type
  // needs non-empty text.
  const Case cases[] = {
      {"no type", std::nullopt, "socket closed", std::nullopt},
      {"empty type", "", "socket closed", std::nullopt},
      {"ignored quiet audio", "insufficient_audio_activity", "x", std::nullopt},
      {"ignored throttling", "commit_throttled", "x", std::nullopt},
      {"known without text", "rate_limited", std::nullopt, Notice{"rate_limited", ""}},
      {"known with text", "auth_error", "expired", Notice{"auth_error", "expired"}},
      {"unknown with text", "brand_new", "why", Notice{"brand_new", "why"}},
      {"unknown with empty text", "brand_new", "", std::nullopt},
      {"unknown without text", "brand_new", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RedariFailure::parse(c.type, c.error), c.notice);
  }
}

TEST(RedariFailure, GivesEachCodeItsMessageAndFatality) {
  struct Case {
    const char* type;
    const char* message;
    bool fatal;
  };
  // Only authentication and input errors are fatal. An unknown type gets the generic message with
  // the type name in parentheses.
  const Case cases[] = {
      {"auth_error", "Dictation could not sign in to the transcription service.", true},
      {"rate_limited", "Dictation is being rate limited.", false},
      {"input_error", "The transcription service rejected the audio being sent.", true},
      {"error", "Dictation failed.", false},
      {"brand_new", "Dictation failed (brand_new).", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Notice notice{c.type, "detail"};
    EXPECT_EQ(notice.message(), c.message);
    EXPECT_EQ(notice.isFatal(), c.fatal);
  }
}

TEST(RedariFailure, RecognisesAKeytermRefusalInAnyLetterCase) {
  // Only the `invalid_request` type qualifies. Its detail must mention "keyterm" or "keyword" in
  // any letter case.
  EXPECT_TRUE(RedariFailure::isKeytermRefusal("invalid_request", "Too many KeyTerms"));
  EXPECT_TRUE(RedariFailure::isKeytermRefusal("invalid_request", "bad KEYWORD list"));
  EXPECT_FALSE(RedariFailure::isKeytermRefusal("input_error", "bad keyterm"));
  EXPECT_FALSE(RedariFailure::isKeytermRefusal("invalid_request", "bad audio format"));
}

}  // namespace
}  // namespace quorvane
