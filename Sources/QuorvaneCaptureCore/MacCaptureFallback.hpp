// Why a meeting is recorded by the web application's microphone recorder instead of natively, with
// the words that explain it. The raw value is the reason the web application receives (the "why" of
// the hand-off page and the microphone-only page event), so the words are frozen. Values; any
// thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

enum class MacCaptureFallback {
  systemAudioDenied,
  systemAudioUnavailable,
  noSystemAudioSource,
  browserMeeting
};

inline constexpr std::array<MacCaptureFallback, 4> kAllMacCaptureFallbacks = {
    MacCaptureFallback::systemAudioDenied, MacCaptureFallback::systemAudioUnavailable,
    MacCaptureFallback::noSystemAudioSource, MacCaptureFallback::browserMeeting};

// "system-audio-denied", "system-audio-unavailable", "no-system-audio-source", "browser-meeting".
std::string_view rawValue(MacCaptureFallback fallback);
std::optional<MacCaptureFallback> macCaptureFallbackFromRaw(std::string_view raw);
// Absent input, or any text that is not exactly a raw value, gives absent.
std::optional<MacCaptureFallback> parseMacCaptureFallback(const std::optional<std::string>& raw);

std::string_view headline(MacCaptureFallback fallback);
std::string_view detailText(MacCaptureFallback fallback);
// True for the one reason whose remedy lies in the system's privacy settings.
bool opensSystemSettings(MacCaptureFallback fallback);

}  // namespace quorvane
