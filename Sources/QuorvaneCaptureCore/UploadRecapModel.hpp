// The upload card (a finished recording waiting for, in, or after a failed upload) and the recap
// card (a ready meeting recap), with the one vocabulary of actions both hand back. Pure values; any
// thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

enum class MacUploadPhase { queued, uploading, failed };
inline constexpr std::array<MacUploadPhase, 3> kAllMacUploadPhases = {
    MacUploadPhase::queued, MacUploadPhase::uploading, MacUploadPhase::failed};
std::string_view rawValue(MacUploadPhase phase);
std::optional<MacUploadPhase> macUploadPhaseFromRaw(std::string_view raw);

struct MacUploadCardSnapshot {
  std::string id;  // the spool manifest id in lower case
  std::string title;
  std::optional<double> durationSeconds;
  MacUploadPhase phase = MacUploadPhase::queued;
  std::optional<double> progress;  // nominally 0 to 1
  std::optional<std::string> localFilePath;
  bool retryAvailable = false;

  bool operator==(const MacUploadCardSnapshot&) const = default;
};

enum class MacRecapAvailability { pending, ready };

struct MacRecapCardSnapshot {
  std::string id;
  std::string title;
  MacRecapAvailability availability = MacRecapAvailability::pending;
  std::optional<std::string> summary;
  std::optional<double> durationSeconds;
  std::vector<std::string> languages;
  std::vector<std::string> speakers;
  std::optional<std::string> revision;
  std::vector<std::string> decisions;
  std::vector<std::string> actions;  // the recap's action items

  bool operator==(const MacRecapCardSnapshot&) const = default;
};

enum class UploadRecapCardAction { retryUpload, showInFinder, openRecap, copyRecap, sendRecap };
inline constexpr std::array<UploadRecapCardAction, 5> kAllUploadRecapCardActions = {
    UploadRecapCardAction::retryUpload, UploadRecapCardAction::showInFinder,
    UploadRecapCardAction::openRecap, UploadRecapCardAction::copyRecap,
    UploadRecapCardAction::sendRecap};
std::string_view rawValue(UploadRecapCardAction action);
std::optional<UploadRecapCardAction> uploadRecapCardActionFromRaw(std::string_view raw);

// One button of a card.
struct UploadRecapActionItem {
  UploadRecapCardAction action = UploadRecapCardAction::retryUpload;
  std::string title;
  std::string accessibilityLabel;
  bool isEnabled = false;
  bool isWebFallback = false;  // carried out on the web page rather than natively

  bool operator==(const UploadRecapActionItem&) const = default;
};

struct MacUploadCardPresentation {
  std::string id;
  std::string title;
  std::string subtitle;  // the duration text
  std::string phaseText;
  std::optional<double> progress;  // within 0...1; none: no progress bar
  std::string durabilityText;
  std::vector<UploadRecapActionItem> actions;  // Retry before Show in Finder
  std::string accessibilityLabel;

  bool operator==(const MacUploadCardPresentation&) const = default;

  static MacUploadCardPresentation resolve(const MacUploadCardSnapshot& snapshot);
};

struct MacRecapCardPresentation {
  std::string id;
  std::string title;
  std::string summary;
  std::vector<std::string> metadata;
  std::vector<std::string> decisions;
  std::vector<std::string> actionsList;
  std::optional<std::string> revisionText;
  std::vector<UploadRecapActionItem> actions;
  std::string accessibilityLabel;

  bool operator==(const MacRecapCardPresentation&) const = default;

  // None when the recap is not ready or its summary is absent or blank.
  static std::optional<MacRecapCardPresentation> make(const MacRecapCardSnapshot& snapshot);
};

// A recording's length as "m:ss" or "h:mm:ss"; "Duration unknown" when absent, not finite or too
// large for a whole number of seconds.
std::string formatDuration(std::optional<double> seconds);

}  // namespace quorvane
