/*
 * Gives each capture-state enumeration a fixed camel-case raw word and parses the word back. Each
 * enumeration has a word table in declaration order, which rawValue reads by position. Each
 * FromRaw function hands an array of all cases and the text to caseWithRawValue.
 */
#include "QuorvaneCaptureCore/MacCaptureState.hpp"

#include <cstddef>

#include "Platform/Foundation/RawValue.hpp"

namespace quorvane {
namespace {

using Phase = MacCaptureState::Phase;
using SourceStatus = MacCaptureState::SourceStatus;
using BrowserTabStatus = MacCaptureState::BrowserTabStatus;

constexpr std::array<MacResolvedCapturePath, 2> kAllCapturePaths = {
    MacResolvedCapturePath::nativeProcess, MacResolvedCapturePath::webTab};
// The words sit at the same positions as the enumerators, so nativeProcess reads index 0 and
// webTab reads index 1; a new enumerator needs its word at the same position.
constexpr std::array<std::string_view, 2> kCapturePathWords = {"nativeProcess", "webTab"};

constexpr std::array<std::string_view, 4> kPermissionWords = {"unknown", "granted", "denied",
                                                              "notDetermined"};

constexpr std::array<std::string_view, 4> kURLKindWords = {"none", "browser", "nativeApp",
                                                           "unknown"};

// There are thirteen words, one per phase in kAllPhases order; for example, failed is index 11 and
// reads "failed".
constexpr std::array<std::string_view, 13> kPhaseWords = {
    "idle",       "preparing",    "readyToCapture", "recording", "paused",
    "finalizing", "uploadQueued", "uploading",      "uploaded",  "transcribing",
    "recapReady", "failed",       "discarded"};

// The source and browser-tab case lists live here, while the permission, URL-kind and phase lists
// come from the header; a case must appear in its list for its word to parse.
constexpr std::array<SourceStatus, 4> kAllSourceStatuses = {
    SourceStatus::inactive, SourceStatus::capturing, SourceStatus::unavailable, SourceStatus::lost};
constexpr std::array<std::string_view, 4> kSourceStatusWords = {"inactive", "capturing",
                                                                "unavailable", "lost"};

constexpr std::array<BrowserTabStatus, 3> kAllBrowserTabStatuses = {
    BrowserTabStatus::inactive, BrowserTabStatus::required, BrowserTabStatus::capturing};
constexpr std::array<std::string_view, 3> kBrowserTabStatusWords = {"inactive", "required",
                                                                    "capturing"};

template <class E, std::size_t N>
std::string_view word(const std::array<std::string_view, N>& words, E value) {
  return words[static_cast<std::size_t>(value)];
}

}  // namespace

std::string_view rawValue(MacResolvedCapturePath path) { return word(kCapturePathWords, path); }

std::optional<MacResolvedCapturePath> macResolvedCapturePathFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllCapturePaths, raw);
}

std::string_view rawValue(MacPermissionStatus status) { return word(kPermissionWords, status); }

std::optional<MacPermissionStatus> macPermissionStatusFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllMacPermissionStatuses, raw);
}

std::string_view rawValue(MacMeetingURLKind kind) { return word(kURLKindWords, kind); }

std::optional<MacMeetingURLKind> macMeetingURLKindFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllMacMeetingURLKinds, raw);
}

std::string_view rawValue(Phase phase) { return word(kPhaseWords, phase); }

std::optional<Phase> MacCaptureState::phaseFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllPhases, raw);
}

std::string_view rawValue(SourceStatus status) { return word(kSourceStatusWords, status); }

std::optional<SourceStatus> MacCaptureState::sourceStatusFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllSourceStatuses, raw);
}

std::string_view rawValue(BrowserTabStatus status) { return word(kBrowserTabStatusWords, status); }

std::optional<BrowserTabStatus> MacCaptureState::browserTabStatusFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllBrowserTabStatuses, raw);
}

}  // namespace quorvane
