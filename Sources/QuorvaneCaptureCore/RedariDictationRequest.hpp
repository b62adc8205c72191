// The wire of one dictation take to the realtime speech-to-text service, without the socket: the
// WebSocket URL built from a take's configuration, the two outgoing text frames, what an incoming
// JSON frame means, how many audio chunks may wait before the service confirms the session, and
// the keyterm limits and audio-format names the URL needs. Every operation is a pure function or a
// constant; nothing throws or logs. Any thread.
//
// The URL carries the take's token: never log it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Foundation/JSONValue.hpp"
#include "Platform/Foundation/URL.hpp"

namespace quorvane {

// The service's names of the raw PCM formats it accepts, by sample rate in Hz.
struct RedariAudioFormat {
  static constexpr int dictationRate = 16000;
  static constexpr std::array<std::pair<int, std::string_view>, 6> byRate = {{
      {8000, "pcm_8000"},
      {16000, "pcm_16000"},
      {22050, "pcm_22050"},
      {24000, "pcm_24000"},
      {44100, "pcm_44100"},
      {48000, "pcm_48000"},
  }};

  // Absent for a rate the service does not take.
  static std::optional<std::string_view> name(int rate);
};

// The limits the realtime service puts on keyterms.
struct RedariKeyterms {
  static constexpr std::size_t maxCount = 50;
  static constexpr std::size_t maxCharacters = 20;  // user-perceived characters

  // Why a keyterm list was refused.
  struct Refusal {
    enum class Kind { tooMany, termTooLong, blankTerm };

    static Refusal tooMany(std::size_t count) { return {Kind::tooMany, count, {}}; }
    static Refusal termTooLong(std::string term) { return {Kind::termTooLong, 0, std::move(term)}; }
    static Refusal blankTerm(std::string term) { return {Kind::blankTerm, 0, std::move(term)}; }

    // "server sent 51 keyterms, over the realtime cap of 50", "keyterm exceeds 20 characters
    // (21)" or "keyterm was blank": never the term itself.
    std::string logDescription() const;
    // The case with its payload, e.g. tooMany(51) or termTooLong("…").
    std::string description() const;

    Kind kind;
    std::size_t count;  // tooMany
    std::string term;   // termTooLong, blankTerm

    bool operator==(const Refusal&) const = default;
  };

  // The first reason to refuse the list, checked in this order over the whole list: more than 50
  // terms; a term longer than 20 characters; a term that is empty once spaces and tabs are
  // trimmed (a line break alone is not blank). Absent when the list is fine; it is then sent as
  // it is (not trimmed, deduplicated or reordered).
  static std::optional<Refusal> validate(std::span<const std::string> terms);
};

struct RedariDictationRequest {
  // What one take asks of the service; it mirrors the server's dictation configuration plus the
  // take's own token.
  struct Config {
    std::string token{};                             // must not be empty
    std::vector<std::string> keyterms{};             // words to favour; see RedariKeyterms
    bool noVerbatim = false;                         // drop disfluencies
    std::optional<std::string> languageCode{};       // passed through unchecked
    std::optional<std::string> secondaryLanguage{};  // passed through unchecked

    bool operator==(const Config&) const = default;
  };

  // Why no URL could be built.
  struct BuildFailure {
    enum class Kind { unsupportedSampleRate, keyterms, emptyToken, malformed };

    static BuildFailure unsupportedSampleRate(int rate) {
      return {Kind::unsupportedSampleRate, rate, std::nullopt};
    }
    static BuildFailure keyterms(RedariKeyterms::Refusal refusal) {
      return {Kind::keyterms, 0, std::move(refusal)};
    }
    static BuildFailure emptyToken() { return {Kind::emptyToken, 0, std::nullopt}; }
    static BuildFailure malformed() { return {Kind::malformed, 0, std::nullopt}; }

    // The case with its payload, e.g. unsupportedSampleRate(11025) or
    // keyterms(termTooLong("…")); it never holds the token.
    std::string description() const;

    Kind kind;
    int sampleRate;                                  // unsupportedSampleRate
    std::optional<RedariKeyterms::Refusal> refusal;  // keyterms

    bool operator==(const BuildFailure&) const = default;
  };

  // What one incoming frame means.
  struct Frame {
    enum class Kind { partial, committed, failure, sessionStarted, unrecognised };

    static Frame partial(std::string text) { return {Kind::partial, std::move(text), {}, {}}; }
    static Frame committed(std::string text) { return {Kind::committed, std::move(text), {}, {}}; }
    static Frame failure(std::optional<std::string> type, std::optional<std::string> detail) {
      return {Kind::failure, {}, std::move(type), std::move(detail)};
    }
    static Frame sessionStarted() { return {Kind::sessionStarted, {}, {}, {}}; }
    static Frame unrecognised() { return {Kind::unrecognised, {}, {}, {}}; }

    Kind kind;
    std::string text;                   // partial, committed: trimmed, never empty
    std::optional<std::string> type;    // failure: the frame's message type
    std::optional<std::string> detail;  // failure: the frame's "error" text, when it has one

    bool operator==(const Frame&) const = default;
  };

  // Holding back chunks before the session is confirmed.
  struct Queued {
    std::vector<std::string> queue;
    bool droppedOldest = false;
  };

  static constexpr std::string_view host = "api.redari.io";
  static constexpr std::string_view path = "/v1/speech-to-text/realtime";
  static constexpr std::string_view model = "redari_v2_realtime";
  // Audio chunks held before "session_started".
  static constexpr std::size_t preOpenChunkLimit = 40;
  // Asks the service to commit the audio sent so far: an audio chunk with no audio.
  static constexpr std::string_view commitMessage =
      R"({"message_type":"input_audio_chunk","audio_base_64":"","commit":true})";

  // The take's WebSocket URL, checked in this order: an empty token, a rate without a format
  // name, refused keyterms. Query items in order: model_id, audio_format, commit_strategy=manual,
  // no_verbatim=true (only when asked), language_code (when present and not empty),
  // secondary_languages (only beside a language code, when present, not empty and different from
  // it), one keyterms item per term, and token last; names and values percent-encoded outside the
  // unreserved characters.
  static std::variant<URL, BuildFailure> url(const Config& config, int sampleRate);
  // The audio frame of one chunk whose bytes are already in standard base64.
  static std::string audioMessage(std::string_view base64);
  // Classifies one decoded JSON object.
  static Frame frame(const JSONValue::Object& object);
  // `pending` with `adding` appended, keeping only the newest `limit` chunks.
  static Queued queue(std::vector<std::string> pending, std::string adding, std::size_t limit);
};

}  // namespace quorvane
