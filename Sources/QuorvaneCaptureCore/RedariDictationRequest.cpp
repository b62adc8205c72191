/*
 * Implements the wire functions of one dictation take: keyterm checks and their descriptions, the
 * take's WebSocket URL, the outgoing audio frame, the classification of incoming frames and the
 * bounded queue of chunks held before the session opens. url runs its checks (token, sample-rate
 * name, keyterm validation) before it assembles any query item, so a failure never yields a
 * partial URL. frame hands every message type it does not know itself to RedariFailure::parse,
 * which decides whether that type counts as a failure. Each function works only on its arguments
 * and returns a new value.
 */
#include "QuorvaneCaptureCore/RedariDictationRequest.hpp"

#include <algorithm>

#include "Platform/Foundation/Text.hpp"
#include "QuorvaneCaptureCore/RedariFailure.hpp"

namespace quorvane {
namespace {

// Absent both when the key is missing and when its value is not a JSON string, so a number or null
// under "text" reads as no text.
std::optional<std::string> stringMember(const JSONValue::Object& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->second.asString() == nullptr) return std::nullopt;
  return *it->second.asString();
}

// All three type names carry final text, and each one becomes a committed frame.
bool isCommittedType(std::string_view type) {
  return type == "committed_transcript" || type == "committed_transcript_with_timestamps" ||
         type == "final_transcript";
}

// Treats an absent string and an empty one alike; it is used for transcript text and for both
// language codes.
bool isPresentAndNotEmpty(const std::optional<std::string>& text) {
  return text.has_value() && !text->empty();
}

}  // namespace

// Linear scan of byRate: 22050 gives "pcm_22050", while 11025 has no entry and gives absent.
std::optional<std::string_view> RedariAudioFormat::name(int rate) {
  for (const auto& [entryRate, entryName] : byRate) {
    if (entryRate == rate) return entryName;
  }
  return std::nullopt;
}

// Counts graphemes, as validate does, so the number shown matches the rule that refused the term.
std::string RedariKeyterms::Refusal::logDescription() const {
  switch (kind) {
    case Kind::tooMany:
      return "server sent " + std::to_string(count) + " keyterms, over the realtime cap of " +
             std::to_string(maxCount);
    case Kind::termTooLong:
      return "keyterm exceeds " + std::to_string(maxCharacters) + " characters (" +
             std::to_string(Text::graphemeCount(term)) + ")";
    case Kind::blankTerm:
      return "keyterm was blank";
  }
  return {};
}

std::string RedariKeyterms::Refusal::description() const {
  switch (kind) {
    case Kind::tooMany:
      return "tooMany(" + std::to_string(count) + ")";
    case Kind::termTooLong:
      return "termTooLong(\"" + term + "\")";
    case Kind::blankTerm:
      return "blankTerm(\"" + term + "\")";
  }
  return {};
}

std::optional<RedariKeyterms::Refusal> RedariKeyterms::validate(
    std::span<const std::string> terms) {
  // Counts raw entries before any term is looked at, so 51 terms give tooMany(51) even if some of
  // them are blank or too long.
  if (terms.size() > maxCount) return Refusal::tooMany(terms.size());
  // Each rule scans the whole list before the next one, so a long term anywhere is reported before
  // a blank term that stands earlier.
  for (const std::string& term : terms) {
    if (Text::graphemeCount(term) > maxCharacters) return Refusal::termTooLong(term);
  }
  for (const std::string& term : terms) {
    if (Text::trimmingHorizontalWhitespace(term).empty()) return Refusal::blankTerm(term);
  }
  return std::nullopt;
}

std::string RedariDictationRequest::BuildFailure::description() const {
  switch (kind) {
    case Kind::unsupportedSampleRate:
      return "unsupportedSampleRate(" + std::to_string(sampleRate) + ")";
    case Kind::keyterms:
      return "keyterms(" + (refusal ? refusal->description() : std::string()) + ")";
    case Kind::emptyToken:
      return "emptyToken";
    case Kind::malformed:
      return "malformed";
  }
  return {};
}

std::variant<URL, RedariDictationRequest::BuildFailure> RedariDictationRequest::url(
    const Config& config, int sampleRate) {
  // Checked first, so an empty token is reported even when the rate or the keyterms are also
  // wrong.
  if (config.token.empty()) return BuildFailure::emptyToken();
  const std::optional<std::string_view> format = RedariAudioFormat::name(sampleRate);
  if (!format) return BuildFailure::unsupportedSampleRate(sampleRate);
  if (std::optional<RedariKeyterms::Refusal> refusal = RedariKeyterms::validate(config.keyterms)) {
    return BuildFailure::keyterms(std::move(*refusal));
  }

  std::vector<URLQueryItem> items = {
      {"model_id", std::string(model)},
      {"audio_format", std::string(*format)},
      {"commit_strategy", "manual"},
  };
  if (config.noVerbatim) items.push_back({"no_verbatim", "true"});
  // secondary_languages sits inside this branch so it never goes out without a primary code; a
  // secondary equal to the primary, both "en" for example, is dropped.
  if (isPresentAndNotEmpty(config.languageCode)) {
    items.push_back({"language_code", *config.languageCode});
    if (isPresentAndNotEmpty(config.secondaryLanguage) &&
        *config.secondaryLanguage != *config.languageCode) {
      items.push_back({"secondary_languages", *config.secondaryLanguage});
    }
  }
  // Each term becomes its own repeated keyterms item, in the caller's order and unmodified.
  for (const std::string& term : config.keyterms) items.push_back({"keyterms", term});
  items.push_back({"token", config.token});

  const std::optional<URL> base = URL::fromString("wss://" + std::string(host) + std::string(path));
  if (!base) return BuildFailure::malformed();
  return base->withQueryItems(items);
}

std::string RedariDictationRequest::audioMessage(std::string_view base64) {
  // Standard base64 needs no JSON escaping, so plain concatenation is exact.
  std::string message = R"({"message_type":"input_audio_chunk","audio_base_64":")";
  // 17 is the exact length of the closing text appended below, so the two appends fit in this one
  // allocation.
  message.reserve(message.size() + base64.size() + 17);
  message.append(base64);
  message.append(R"(","commit":false})");
  return message;
}

RedariDictationRequest::Frame RedariDictationRequest::frame(const JSONValue::Object& object) {
  const std::optional<std::string> type = stringMember(object, "message_type");
  if (!type) return Frame::unrecognised();
  std::optional<std::string> text = stringMember(object, "text");
  // Trimmed before the checks below, so a transcript of only spaces or newlines counts as empty
  // and its frame is unrecognised.
  if (text) text = Text::trimmingWhitespaceAndNewlines(*text);

  // session_started needs no text and is matched before any text check.
  if (*type == "session_started") return Frame::sessionStarted();
  if (*type == "partial_transcript") {
    return isPresentAndNotEmpty(text) ? Frame::partial(std::move(*text)) : Frame::unrecognised();
  }
  if (isCommittedType(*type)) {
    return isPresentAndNotEmpty(text) ? Frame::committed(std::move(*text)) : Frame::unrecognised();
  }
  // Any other type is a failure only when parse yields a notice: a known code, or an unknown code
  // with non-empty error text; ignored reports such as commit_throttled end up unrecognised.
  const std::optional<std::string> error = stringMember(object, "error");
  if (!RedariFailure::parse(*type, error)) return Frame::unrecognised();
  return Frame::failure(type, error);
}

RedariDictationRequest::Queued RedariDictationRequest::queue(std::vector<std::string> pending,
                                                             std::string adding,
                                                             std::size_t limit) {
  // The new chunk is appended before trimming, so it is never the one dropped.
  pending.push_back(std::move(adding));
  if (pending.size() <= limit) return {std::move(pending), false};
  // Keeps the newest limit entries: with limit 40 and 40 already pending, the 41st call erases the
  // single oldest chunk and reports droppedOldest; a limit of 0 empties the queue.
  pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(limit));
  return {std::move(pending), true};
}

}  // namespace quorvane
