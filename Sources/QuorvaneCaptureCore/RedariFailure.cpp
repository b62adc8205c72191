/*
 * Maps the service's failure codes to user messages and a fatal flag through one table, and
 * decides which reported messages become notices. parse first drops the ignored reports, then
 * keeps known codes and any unknown code that carries text. Notice's message and isFatal each look
 * the code up again in the same table.
 */
#include "QuorvaneCaptureCore/RedariFailure.hpp"

#include <algorithm>
#include <array>

#include "Platform/Foundation/Text.hpp"

namespace quorvane {
namespace {

struct Code {
  std::string_view type;
  std::string_view message;
  bool fatal;
};

// Each row gives a code, its user message and whether retrying cannot help; a code added here
// makes parse accept it even without error text.
constexpr std::array<Code, 12> kCodes = {{
    {"auth_error", "Dictation could not sign in to the transcription service.", true},
    {"quota_exceeded", "Dictation has used up this account's transcription quota.", true},
    {"unaccepted_terms", "Dictation needs the transcription service's terms accepted.", true},
    {"rate_limited", "Dictation is being rate limited.", false},
    {"queue_overflow", "The transcription service is overloaded.", false},
    {"resource_exhausted", "The transcription service is out of capacity.", false},
    {"session_time_limit_exceeded", "Dictation reached the provider's session limit.", false},
    {"transcriber_error", "The transcription service failed mid-session.", false},
    {"invalid_request", "The transcription service rejected this request.", true},
    {"input_error", "The transcription service rejected the audio being sent.", true},
    {"chunk_size_exceeded", "Dictation sent too much audio at once.", true},
    {"error", "Dictation failed.", false},
}};

// Reports the service sends while a take goes on normally; they never end it.
constexpr std::array<std::string_view, 2> kIgnored = {"insufficient_audio_activity",
                                                      "commit_throttled"};

// Linear search by exact, case-sensitive code.
const Code* find(std::string_view type) {
  const auto it = std::find_if(kCodes.begin(), kCodes.end(),
                               [type](const Code& code) { return code.type == type; });
  return it == kCodes.end() ? nullptr : &*it;
}

}  // namespace

std::string RedariFailure::Notice::message() const {
  if (const Code* code = find(type)) return std::string(code->message);
  // An unknown code such as "foo_error" reads "Dictation failed (foo_error).".
  return "Dictation failed (" + type + ").";
}

bool RedariFailure::Notice::isFatal() const {
  const Code* code = find(type);
  // Codes outside the table are never fatal.
  return code != nullptr && code->fatal;
}

std::optional<RedariFailure::Notice> RedariFailure::parse(std::optional<std::string_view> type,
                                                          std::optional<std::string_view> error) {
  if (!type || type->empty()) return std::nullopt;
  if (std::find(kIgnored.begin(), kIgnored.end(), *type) != kIgnored.end()) return std::nullopt;
  // A known code becomes a notice even without text, and its detail is then "".
  if (find(*type) != nullptr) return Notice{std::string(*type), std::string(error.value_or(""))};
  if (error && !error->empty()) return Notice{std::string(*type), std::string(*error)};
  return std::nullopt;
}

bool RedariFailure::isKeytermRefusal(std::string_view type, std::string_view detail) {
  // Only invalid_request qualifies; the detail is lowercased first, so "Invalid Keyterms" matches,
  // and "keyword" counts as well.
  if (type != "invalid_request") return false;
  const std::string lower = Text::lowercased(detail);
  return lower.find("keyterm") != std::string::npos || lower.find("keyword") != std::string::npos;
}

}  // namespace quorvane
