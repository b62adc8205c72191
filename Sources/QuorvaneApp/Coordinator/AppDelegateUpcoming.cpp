// What the upcoming meetings look like on the native surfaces.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

namespace quorvane {

MacComingUpPopoverPresentation AppDelegate::comingUpPresentation(Date now) const {
  const MacCaptureState::UpcomingSnapshot& upcoming = captureState_.upcoming;
  return MacComingUpPopoverPresentation::resolve(
      upcoming.events, captureState_.permissions,
      MacUpcomingPreferences{localSettings().showNextMeetingInMenuBar}, now,
      upcoming.f3BriefEnabled, upcoming.nonEmptyBriefEventIDs);
}

}  // namespace quorvane
