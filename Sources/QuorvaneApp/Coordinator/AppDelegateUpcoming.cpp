// What the upcoming meetings look like on the native surfaces.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane {

MacComingUpPopoverPresentation AppDelegate::comingUpPresentation(Date now) const {
  const MacCaptureState::UpcomingSnapshot& upcoming = captureState_.upcoming;
  return MacComingUpPopoverPresentation::resolve(
      upcoming.events, captureState_.permissions,
      MacUpcomingPreferences{localSettings().showNextMeetingInMenuBar}, now,
      upcoming.f3BriefEnabled, upcoming.nonEmptyBriefEventIDs);
}

void AppDelegate::startUpcomingRefresh() {
  // Seam (upcoming refresh): the 60 s timer and an immediate refresh of the upcoming meetings.
  Log::write("upcoming refresh is not built yet");
}

}  // namespace quorvane
