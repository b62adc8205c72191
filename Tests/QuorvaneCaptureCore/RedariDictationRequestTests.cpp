/*
 * Checks the realtime dictation request helpers: building the socket URL from a `Config` and
 * sample rate, validating keyterms, writing audio and commit messages, classifying incoming JSON
 * frames, and bounding the chunks held before a session opens. `url` returns a variant of `URL` or
 * `BuildFailure`, so each test first checks which one came back before reading it. Query items
 * keep a fixed order: three fixed items, then optional items, then repeated keyterms, with the
 * token last. Failure cases use inputs that break several rules at once, to show which check runs
 * first.
 */
#include "QuorvaneCaptureCore/RedariDictationRequest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/Data.hpp"

namespace quorvane {
namespace {

using Request = RedariDictationRequest;
using Refusal = RedariKeyterms::Refusal;
using BuildFailure = Request::BuildFailure;
using Frame = Request::Frame;

// Collects query item names in order, so tests can check which optional items appear, and where,
// without their values.
std::vector<std::string> queryNames(const URL& url) {
  std::vector<std::string> names;
  for (const URLQueryItem& item : url.queryItems()) names.push_back(item.name);
  return names;
}

// Builds strings of an exact length for the keyterm limits.
std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(RedariDictationRequest, BuildsTheExactURLWithEveryOption) {
  // The token and keyterms include a space, "+", "/", "=", "&" and an accented letter to check
  // percent-encoding. For example, a space becomes %20, "&" becomes %26, and "é" becomes its UTF-8
  // bytes %C3%A9.
  const Request::Config config{.token = "tok en+/=&",
                               .keyterms = {"Quorvane", "a b&c", "caf\u00e9"},
                               .noVerbatim = true,
                               .languageCode = "en",
                               .secondaryLanguage = "de"};
  const auto built = Request::url(config, 16000);
  ASSERT_TRUE(std::holds_alternative<URL>(built));
  const URL& url = std::get<URL>(built);
  EXPECT_EQ(url.absoluteString(),
            "wss://api.redari.io/v1/speech-to-text/realtime?model_id=redari_v2_realtime"
            "&audio_format=pcm_16000&commit_strategy=manual&no_verbatim=true&language_code=en"
            "&secondary_languages=de&keyterms=Quorvane&keyterms=a%20b%26c&keyterms=caf%C3%A9"
            "&token=tok%20en%2B%2F%3D%26");
  // Whatever decoding rule the service applies, it reads back what was sent.
  const std::vector<URLQueryItem> items = url.queryItems();
  // Index 7 is the second keyterm: it follows three fixed items, three language/verbatim items and
  // the first keyterm.
  EXPECT_EQ(items[7].value, "a b&c");
  EXPECT_EQ(items.back().value, config.token);
}

TEST(RedariDictationRequest, SendsOptionalItemsOnlyWhenTheyMeanSomething) {
  struct Case {
    const char* name;
    Request::Config config;
    std::vector<std::string> names;
  };
  const std::vector<std::string> fixed = {"model_id", "audio_format", "commit_strategy"};
  const auto with = [&fixed](std::vector<std::string> middle) {
    std::vector<std::string> names = fixed;
    names.insert(names.end(), middle.begin(), middle.end());
    names.push_back("token");
    return names;
  };
  // `no_verbatim` is sent only when true. `language_code` is sent only when it is non-empty. A
  // secondary language is sent only when a primary is present and the secondary is non-empty and
  // different from it.
  const Case cases[] = {
      {"nothing optional", {.token = "t"}, with({})},
      {"verbatim false", {.token = "t", .noVerbatim = false}, with({})},
      {"empty language", {.token = "t", .languageCode = "", .secondaryLanguage = "de"}, with({})},
      {"secondary without primary", {.token = "t", .secondaryLanguage = "de"}, with({})},
      {"secondary equal to primary",
       {.token = "t", .languageCode = "en", .secondaryLanguage = "en"},
       with({"language_code"})},
      {"empty secondary",
       {.token = "t", .languageCode = "en", .secondaryLanguage = ""},
       with({"language_code"})},
      {"keyterms repeated in order",
       {.token = "t", .keyterms = {"b", "a"}},
       with({"keyterms", "keyterms"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = Request::url(c.config, 16000);
    ASSERT_TRUE(std::holds_alternative<URL>(built));
    EXPECT_EQ(queryNames(std::get<URL>(built)), c.names);
  }
  // The rate appears in `audio_format` as "pcm_" plus the rate. With no other optional items,
  // indices 3 and 4 are the keyterms, still in the order "b", "a".
  const auto ordered = Request::url({.token = "t", .keyterms = {"b", "a"}}, 48000);
  const std::vector<URLQueryItem> items = std::get<URL>(ordered).queryItems();
  EXPECT_EQ(items[1].value, "pcm_48000");
  EXPECT_EQ(items[3].value, "b");
  EXPECT_EQ(items[4].value, "a");
}

TEST(RedariDictationRequest, RefusesABadConfigurationInCheckOrder) {
  // 51 terms is one over the cap of 50, and a 21-character term is one over the length limit of
  // 20.
  const std::vector<std::string> tooMany(51, "term");
  const std::string long21 = repeated("x", 21);
  struct Case {
    const char* name;
    Request::Config config;
    int rate;
    BuildFailure failure;
  };
  // Checks run in this order: token, sample rate (11025 is rejected and 16000 accepted), term
  // count, then term length for every term before any blank check. The first row shows that an
  // empty token wins even when the rate and term count are also bad.
  const Case cases[] = {
      {"empty token first", {.token = "", .keyterms = tooMany}, 11025, BuildFailure::emptyToken()},
      {"rate before keyterms",
       {.token = "t", .keyterms = tooMany},
       11025,
       BuildFailure::unsupportedSampleRate(11025)},
      {"too many terms",
       {.token = "t", .keyterms = tooMany},
       16000,
       BuildFailure::keyterms(Refusal::tooMany(51))},
      {"long term before an earlier blank one",
       {.token = "t", .keyterms = {"", long21}},
       16000,
       BuildFailure::keyterms(Refusal::termTooLong(long21))},
      {"blank term of spaces and tabs",
       {.token = "t", .keyterms = {"ok", " \t"}},
       16000,
       BuildFailure::keyterms(Refusal::blankTerm(" \t"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = Request::url(c.config, c.rate);
    ASSERT_TRUE(std::holds_alternative<BuildFailure>(built));
    EXPECT_EQ(std::get<BuildFailure>(built), c.failure);
  }
  // A description is the case name with its argument in parentheses; strings are quoted and nested
  // failures are written inside one another.
  EXPECT_EQ(BuildFailure::keyterms(Refusal::termTooLong("abc")).description(),
            "keyterms(termTooLong(\"abc\"))");
  EXPECT_EQ(BuildFailure::unsupportedSampleRate(11025).description(),
            "unsupportedSampleRate(11025)");
}

TEST(RedariKeyterms, CountsCharactersNotBytesAndAcceptsTheLimits) {
  // Exactly 50 terms of exactly 20 characters pass, giving 3 fixed items, 50 keyterms and the
  // token.
  const std::vector<std::string> fifty(50, repeated("x", 20));
  EXPECT_EQ(RedariKeyterms::validate(fifty), std::nullopt);
  const auto built = RedariDictationRequest::url({.token = "t", .keyterms = fifty}, 16000);
  ASSERT_TRUE(std::holds_alternative<URL>(built));
  EXPECT_EQ(std::get<URL>(built).queryItems().size(), 3u + 50u + 1u);

  const std::string accents20 = repeated("e\u0301", 20);  // 20 characters, 60 bytes
  EXPECT_EQ(RedariKeyterms::validate(std::vector<std::string>{accents20}), std::nullopt);
  // One more "e" makes 21 characters, which is refused; the log message reports that count.
  EXPECT_EQ(RedariKeyterms::validate(std::vector<std::string>{accents20 + "e"}),
            Refusal::termTooLong(accents20 + "e"));
  EXPECT_EQ(RedariKeyterms::validate(std::vector<std::string>{"\n"}), std::nullopt)
      << "a line break is not blank here";

  EXPECT_EQ(Refusal::tooMany(51).logDescription(),
            "server sent 51 keyterms, over the realtime cap of 50");
  EXPECT_EQ(Refusal::termTooLong(accents20 + "e").logDescription(),
            "keyterm exceeds 20 characters (21)");
  EXPECT_EQ(Refusal::blankTerm(" ").logDescription(), "keyterm was blank");
}

TEST(RedariDictationRequest, AudioAndCommitFramesAreExactText) {
  // Four raw bytes, including a zero byte and 0xff, give the base64 text "AQD/fw==" that the
  // expected message embeds.
  const std::string base64 = Data(std::string_view("\x01\x00\xff\x7f", 4)).base64EncodedString();
  const std::string message = Request::audioMessage(base64);
  EXPECT_EQ(message,
            R"({"message_type":"input_audio_chunk","audio_base_64":"AQD/fw==","commit":false})");
  // The audio message is a fixed 53-character prefix, the payload, and a 17-character
  // `","commit":false}` suffix. The commit message uses an empty payload and the 16-character true
  // suffix: 53 + 16 = 69.
  EXPECT_EQ(message.size(), 53 + base64.size() + 17);
  EXPECT_EQ(Request::commitMessage,
            R"({"message_type":"input_audio_chunk","audio_base_64":"","commit":true})");
  EXPECT_EQ(Request::commitMessage.size(), 69u);
}

TEST(RedariDictationRequest, ClassifiesIncomingFrames) {
  struct Case {
    const char* json;
    Frame frame;
  };
  // Transcript text is trimmed, including the line separator. Blank, missing or non-string text is
  // unrecognised. All three committed/final types map to `committed`. A known error type becomes a
  // failure with or without error text, while an unknown type needs a string error. Throttling and
  // quiet-audio types are unrecognised even with error text, as is a non-string or empty
  // `message_type`.
  const Case cases[] = {
      {R"({"message_type":"session_started","session_id":"s","config":{}})",
       Frame::sessionStarted()},
      {R"({"message_type":"partial_transcript","text":"  hello wor "})",
       Frame::partial("hello wor")},
      {R"({"message_type":"partial_transcript","text":" \t "})", Frame::unrecognised()},
      {R"({"message_type":"partial_transcript"})", Frame::unrecognised()},
      {R"({"message_type":"committed_transcript","text":"Hello."})", Frame::committed("Hello.")},
      {R"({"message_type":"committed_transcript_with_timestamps","text":"Hi","words":[]})",
       Frame::committed("Hi")},
      {R"({"message_type":"final_transcript","text":" \n word\u2028 "})", Frame::committed("word")},
      {R"({"message_type":"final_transcript","text":7})", Frame::unrecognised()},
      {R"({"message_type":"rate_limited"})", Frame::failure("rate_limited", std::nullopt)},
      {R"({"message_type":"quota_exceeded","error":"out"})",
       Frame::failure("quota_exceeded", "out")},
      {R"({"message_type":"brand_new"})", Frame::unrecognised()},
      {R"({"message_type":"brand_new","error":"why"})", Frame::failure("brand_new", "why")},
      {R"({"message_type":"brand_new","error":3})", Frame::unrecognised()},
      {R"({"message_type":"commit_throttled","error":"slow down"})", Frame::unrecognised()},
      {R"({"message_type":"insufficient_audio_activity","error":"quiet"})", Frame::unrecognised()},
      {R"({"message_type":1,"text":"x"})", Frame::unrecognised()},
      {R"({"message_type":""})", Frame::unrecognised()},
      {R"({})", Frame::unrecognised()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::optional<JSONValue> value = JSONValue::fromJSON(c.json);
    // `frame` takes a JSON object, so each fixture must first parse as one.
    ASSERT_TRUE(value && value->asObject());
    EXPECT_EQ(Request::frame(*value->asObject()), c.frame);
  }
}

TEST(RedariDictationRequest, HoldsAtMostTheNewestChunksBeforeTheSessionOpens) {
  // `queue` takes ownership of the current queue and returns the new queue with a flag for whether
  // the oldest chunk was dropped. Each call moves the queue back in.
  Request::Queued held;
  // The limit is 40: forty chunks fit without any drop.
  for (int i = 1; i <= 40; ++i) {
    held = Request::queue(std::move(held.queue), "chunk" + std::to_string(i),
                          Request::preOpenChunkLimit);
    EXPECT_FALSE(held.droppedOldest) << i;
  }
  // The 41st chunk evicts "chunk1", leaving "chunk2" at the front and "chunk41" at the back.
  held = Request::queue(std::move(held.queue), "chunk41", Request::preOpenChunkLimit);
  EXPECT_TRUE(held.droppedOldest);
  ASSERT_EQ(held.queue.size(), 40u);
  EXPECT_EQ(held.queue.front(), "chunk2");
  EXPECT_EQ(held.queue.back(), "chunk41");

  // With a limit of zero, the incoming chunk itself is discarded, the queue stays empty, and the
  // drop is still reported.
  const Request::Queued none = Request::queue({}, "only", 0);
  EXPECT_TRUE(none.droppedOldest);
  EXPECT_TRUE(none.queue.empty());
}

}  // namespace
}  // namespace quorvane
