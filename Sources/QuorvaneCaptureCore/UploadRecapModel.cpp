/*
 * Turns upload and recap snapshots into card presentations and maps the card enums to and from
 * their raw names. resolve always builds an upload card: it picks the phase text, the progress and
 * a Retry button by phase, then adds Show in Finder when a local file exists. make returns a recap
 * card only for a ready recap with a non-blank summary. Both cards get their buttons from the one
 * helper below, which marks each of them enabled.
 */
#include "QuorvaneCaptureCore/UploadRecapModel.hpp"

#include "Platform/Foundation/RawValue.hpp"
#include "QuorvaneCaptureCore/PresentationText.hpp"

namespace quorvane {
namespace {

// Indexed by the enum's value, so the order must follow the declaration of MacUploadPhase;
// kActionNames likewise follows UploadRecapCardAction.
constexpr std::array<std::string_view, 3> kPhaseNames = {"queued", "uploading", "failed"};
constexpr std::array<std::string_view, 5> kActionNames = {"retryUpload", "showInFinder",
                                                          "openRecap", "copyRecap", "sendRecap"};

// Every button built here is enabled, and only sendRecap passes isWebFallback.
UploadRecapActionItem enabledItem(UploadRecapCardAction action, std::string title,
                                  std::string label, bool isWebFallback = false) {
  return {action, std::move(title), std::move(label), true, isWebFallback};
}

}  // namespace

std::string_view rawValue(MacUploadPhase phase) {
  return kPhaseNames[static_cast<std::size_t>(phase)];
}

std::optional<MacUploadPhase> macUploadPhaseFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllMacUploadPhases, raw);
}

std::string_view rawValue(UploadRecapCardAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}

std::optional<UploadRecapCardAction> uploadRecapCardActionFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllUploadRecapCardActions, raw);
}

std::string formatDuration(std::optional<double> seconds) {
  if (!seconds) return "Duration unknown";
  // Outside the whole-number range there is no honest length to show; say it is unknown.
  const std::optional<std::int64_t> whole = presentation::wholeSeconds(*seconds);
  if (!whole) return "Duration unknown";
  return presentation::clockText(*whole);
}

MacUploadCardPresentation MacUploadCardPresentation::resolve(
    const MacUploadCardSnapshot& snapshot) {
  MacUploadCardPresentation card;
  card.id = snapshot.id;
  card.title = presentation::sanitized(snapshot.title, "Untitled recording");
  card.subtitle = formatDuration(snapshot.durationSeconds);
  switch (snapshot.phase) {
    case MacUploadPhase::queued:
      card.phaseText = "Queued";
      break;
    case MacUploadPhase::uploading:
      card.phaseText = "Uploading";
      // While uploading, a bar is always shown, at 0 when no progress was given, and a value
      // outside 0...1 is clamped.
      card.progress = presentation::clampUnit(snapshot.progress.value_or(0));
      break;
    case MacUploadPhase::failed:
      card.phaseText = "Upload failed";
      // After a failure the bar stays only if progress was reported.
      if (snapshot.progress) card.progress = presentation::clampUnit(*snapshot.progress);
      if (snapshot.retryAvailable) {
        card.actions.push_back(enabledItem(UploadRecapCardAction::retryUpload, "Retry",
                                           "Retry upload for " + card.title));
      }
      break;
  }
  // Show in Finder is appended after any Retry, so Retry stays first.
  if (snapshot.localFilePath) {
    card.actions.push_back(enabledItem(UploadRecapCardAction::showInFinder, "Show in Finder",
                                       "Show local audio file in Finder"));
    card.durabilityText = "Local audio kept safely";
  } else {
    card.durabilityText = "Local audio status unknown";
  }
  // An uploading card titled "Standup" that lasts 754 seconds reads "Standup, Uploading, 12:34,
  // Local audio kept safely".
  const std::string parts[] = {card.title, card.phaseText, card.subtitle, card.durabilityText};
  card.accessibilityLabel = presentation::joined(parts, ", ");
  return card;
}

std::optional<MacRecapCardPresentation> MacRecapCardPresentation::make(
    const MacRecapCardSnapshot& snapshot) {
  if (snapshot.availability != MacRecapAvailability::ready || !snapshot.summary)
    return std::nullopt;
  // A summary of only whitespace trims to empty and yields no card.
  std::string summary = presentation::trimmed(*snapshot.summary);
  if (summary.empty()) return std::nullopt;

  MacRecapCardPresentation card;
  card.id = snapshot.id;
  card.title = presentation::sanitized(snapshot.title, "Meeting recap");
  card.summary = std::move(summary);
  // Metadata goes in this order: duration, the languages joined by ", ", then the speaker count
  // such as "3 speakers"; each entry appears only when its source is present.
  if (snapshot.durationSeconds) card.metadata.push_back(formatDuration(snapshot.durationSeconds));
  if (!snapshot.languages.empty())
    card.metadata.push_back(presentation::joined(snapshot.languages, ", "));
  if (!snapshot.speakers.empty())
    card.metadata.push_back(std::to_string(snapshot.speakers.size()) + " speakers");
  card.decisions = snapshot.decisions;
  card.actionsList = snapshot.actions;
  if (snapshot.revision) card.revisionText = "Revision " + *snapshot.revision;
  // The same three buttons in this order for every recap; only Send recap is flagged as a web
  // fallback.
  card.actions = {
      enabledItem(UploadRecapCardAction::openRecap, "Open", "Open recap"),
      enabledItem(UploadRecapCardAction::copyRecap, "Copy", "Copy recap text"),
      enabledItem(UploadRecapCardAction::sendRecap, "Send recap",
                  "Open Quorvane on the web to send recap", true),
  };
  card.accessibilityLabel =
      card.title + ", ready recap, " + presentation::joined(card.metadata, ", ");
  return card;
}

}  // namespace quorvane
