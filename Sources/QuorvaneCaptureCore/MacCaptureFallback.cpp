/*
 * Maps each capture fallback reason to its frozen raw word, a headline and a detail text through
 * one table that is indexed by the enum's position. The reverse lookup hands the list of all
 * reasons and the text to caseWithRawValue.
 */
#include "QuorvaneCaptureCore/MacCaptureFallback.hpp"

#include <cstddef>

#include "Platform/Foundation/RawValue.hpp"

namespace quorvane {
namespace {

struct Words {
  std::string_view raw;
  std::string_view headline;
  std::string_view detail;
};

// Rows must stay in the enum's declaration order, because words() indexes by the enum's underlying
// value; reordering either one would pair a reason with another reason's texts.
constexpr std::array<Words, 4> kWords = {{
    {"system-audio-denied", "Microphone only — system audio is off",
     "Quorvane is not allowed to record this Mac's audio, so the other people in the call will not "
     "be "
     "recorded. Allow Quorvane under System Audio Recording, then start again."},
    {"system-audio-unavailable", "Microphone only — system audio is off",
     "Quorvane could not open this Mac's audio, so only your microphone is being recorded. "
     "Restarting "
     "the app usually clears this."},
    {"no-system-audio-source", "Microphone only — nothing is playing yet",
     "No app on this Mac is playing audio, so there is nothing to capture from the call yet. Join "
     "the "
     "meeting first, then start recording to include everyone."},
    {"browser-meeting", "Microphone only — browser meeting",
     "This recording was routed to the browser, which can only reach your microphone. The other "
     "people "
     "in the call will not be recorded."},
}};

const Words& words(MacCaptureFallback fallback) {
  // The underlying value of the enumerator is the row index, 0 to 3 for the four declared reasons;
  // for example, browserMeeting reads row 3.
  return kWords[static_cast<std::size_t>(fallback)];
}

}  // namespace

std::string_view rawValue(MacCaptureFallback fallback) { return words(fallback).raw; }

std::optional<MacCaptureFallback> macCaptureFallbackFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllMacCaptureFallbacks, raw);
}

std::optional<MacCaptureFallback> parseMacCaptureFallback(const std::optional<std::string>& raw) {
  // An absent input stops here; present text goes to the same lookup as macCaptureFallbackFromRaw.
  if (!raw) return std::nullopt;
  return macCaptureFallbackFromRaw(*raw);
}

std::string_view headline(MacCaptureFallback fallback) { return words(fallback).headline; }

std::string_view detailText(MacCaptureFallback fallback) { return words(fallback).detail; }

bool opensSystemSettings(MacCaptureFallback fallback) {
  return fallback == MacCaptureFallback::systemAudioDenied;
}

}  // namespace quorvane
