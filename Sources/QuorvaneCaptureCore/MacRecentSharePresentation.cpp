#include "QuorvaneCaptureCore/MacRecentSharePresentation.hpp"

#include "QuorvaneCaptureCore/PresentationText.hpp"

namespace quorvane {
namespace {

// The unit is chosen on the real number of seconds and only the count is made whole (saturating),
// so a date from far in the past still reads as a number of days instead of overflowing.
std::string agoText(Date date, Date now) {
  const double elapsed = now.timeIntervalSince(date);
  if (!(elapsed >= 60)) return "just now";  // also the future and NaN
  if (elapsed < 3600) return std::to_string(presentation::elapsedUnits(elapsed, 60)) + "m ago";
  if (elapsed < 86400) return std::to_string(presentation::elapsedUnits(elapsed, 3600)) + "h ago";
  return std::to_string(presentation::elapsedUnits(elapsed, 86400)) + "d ago";
}

}  // namespace

MacRecentSharesPresentation MacRecentSharesPresentation::resolve(
    std::span<const MacRecentShare> shares, Date now) {
  MacRecentSharesPresentation presentation;
  presentation.rows.reserve(shares.size());
  for (const MacRecentShare& share : shares) {
    presentation.rows.push_back({share.artifactID, share.title, agoText(share.updatedAt, now)});
  }
  return presentation;
}

}  // namespace quorvane
