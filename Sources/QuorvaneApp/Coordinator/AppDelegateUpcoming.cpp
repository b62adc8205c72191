// What the upcoming meetings look like on the native surfaces, and the menu's and popover's
// actions on them.
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

namespace quorvane {

MacComingUpPopoverPresentation AppDelegate::comingUpPresentation(Date now) const {
  const MacCaptureState::UpcomingSnapshot& upcoming = captureState_.upcoming;
  return MacComingUpPopoverPresentation::resolve(
      upcoming.events, captureState_.permissions,
      MacUpcomingPreferences{localSettings().showNextMeetingInMenuBar}, now,
      upcoming.f3BriefEnabled, upcoming.nonEmptyBriefEventIDs);
}

void AppDelegate::startUpcomingRefresh() {
  assertMainThread();
  Log::write("upcoming refresh is not built yet");
}

Task<void> AppDelegate::refreshUpcoming() {
  assertMainThread();
  Log::write("upcoming refresh is not built yet");
  co_return;
}

void AppDelegate::openMenuMeeting(std::optional<std::string> eventID) {
  assertMainThread();
  Log::write("opening a menu meeting is not built yet (" + eventID.value_or("next") + ")");
}

void AppDelegate::handlePopoverAction(MacPopoverAction) {
  assertMainThread();
  Log::write("popover actions are not built yet");
}

}  // namespace quorvane
