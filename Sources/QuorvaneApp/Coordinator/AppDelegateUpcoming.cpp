// The upcoming meetings: the refresh, the conversion of the service's events and shares, and the
// menu's and popover's actions on them.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

#include "Platform/AppKit/NSPopover.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "QuorvaneApp/Coordinator/WebPath.hpp"
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"

namespace quorvane {
namespace {

// Both nativeApp and native map to nativeApp. unknown, and any value outside the switch, map to
// unknown.
MacMeetingURLKind meetingURLKind(wire::MacMeetingURLKind kind) {
  switch (kind) {
    case wire::MacMeetingURLKind::browser:
      return MacMeetingURLKind::browser;
    case wire::MacMeetingURLKind::nativeApp:
    case wire::MacMeetingURLKind::native:
      return MacMeetingURLKind::nativeApp;
    case wire::MacMeetingURLKind::none:
      return MacMeetingURLKind::none;
    case wire::MacMeetingURLKind::unknown:
      break;
  }
  return MacMeetingURLKind::unknown;
}

// Lowercases byte by byte, going through unsigned char so that bytes above 127 never reach tolower
// as negative values.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// ----- conversions -----

std::optional<Date> AppDelegate::serviceDate(std::string_view text) {
  // The platform's parser is tried with a fraction, then without; ours reads both in one call.
  return ISO8601::date(text);
}

std::optional<URL> AppDelegate::joinURL(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<URL> url = URL::fromString(Text::trimmingWhitespaceAndNewlines(*text));
  if (!url) return std::nullopt;
  const std::string scheme = lowercased(url->scheme().value_or(""));
  if (scheme != "https" && scheme != "http") return std::nullopt;
  if (url->host().value_or("").empty()) return std::nullopt;
  return url;
}

// An event whose start does not parse is dropped entirely, while an unparseable end only leaves
// endsAt empty. hasVideoLink is true for every kind but none, unknown included.
std::optional<MacUpcomingEvent> AppDelegate::upcomingEvent(const MacUpcomingEventDTO& event) {
  const std::optional<Date> startsAt = serviceDate(event.startsAt);
  if (!startsAt) return std::nullopt;
  MacUpcomingEvent converted;
  converted.id = event.id;
  converted.calendarID = event.calendarId;
  converted.eventID = event.eventId;
  converted.seriesKey = event.seriesKey;
  converted.title = event.title;
  converted.startsAt = *startsAt;
  converted.endsAt = serviceDate(event.endsAt);
  converted.participantCount = event.participantCount;
  converted.platform = event.platform;
  converted.meetingURLKind = meetingURLKind(event.meetingUrlKind);
  converted.browserCaptureRequired = event.browserCaptureRequired;
  converted.hasVideoLink = event.meetingUrlKind != wire::MacMeetingURLKind::none;
  converted.linkedMeetingID = event.linkedMeetingId;
  converted.htmlLink = event.htmlLink;
  converted.agendaText = event.agendaText;
  converted.joinURL = joinURL(event.joinUrl);
  return converted;
}

// Shares whose time does not parse are skipped; the rest keep the service's order.
std::vector<MacRecentShare> AppDelegate::recentShares(const MacRecentSharesResponseData& answer) {
  std::vector<MacRecentShare> shares;
  for (const MacRecentShareDTO& share : answer.artifacts) {
    const std::optional<Date> updatedAt = serviceDate(share.updatedAt);
    if (!updatedAt) continue;
    shares.push_back({share.artifactId, share.title, *updatedAt});
  }
  return shares;
}

// The sort is stable, so events with equal start times keep their incoming order.
std::vector<MacUpcomingEvent> AppDelegate::sortedByStart(std::vector<MacUpcomingEvent> events) {
  std::stable_sort(
      events.begin(), events.end(),
      [](const MacUpcomingEvent& a, const MacUpcomingEvent& b) { return a.startsAt < b.startsAt; });
  return events;
}

// Searches the events last published in the capture state and returns the first whose id matches.
std::optional<MacUpcomingEvent> AppDelegate::upcomingEvent(std::string_view id) const {
  for (const MacUpcomingEvent& event : captureState_.upcoming.events) {
    if (event.id == id) return event;
  }
  return std::nullopt;
}

// ----- the refresh -----

void AppDelegate::startUpcomingRefresh() {
  assertMainThread();
  // Assigning replaces any earlier timer. The timer holds only a weak reference, so it never keeps
  // the delegate alive, and a tick after the delegate is gone does nothing.
  upcomingRefreshTimer_ = std::make_unique<RepeatingTimer>(
      loop_, dependencies_.clock, kUpcomingRefreshSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
          spawn(self->loop_, [self] { return self->refreshUpcoming(); });
        }
      });
  // One refresh runs at once, without waiting for the first tick.
  spawn(loop_, [self = shared_from_this()] { return self->refreshUpcoming(); });
}

// Both checks are needed: the same account epoch, and still signed in.
bool AppDelegate::accountUnchanged(std::uint64_t epoch) const {
  return epoch == accountEpoch_ && conditions().signedIn;
}

void AppDelegate::assignSignedOutSnapshot() {
  MacCaptureState next = captureState_;
  // Starts from an empty snapshot, so no events or brief IDs are carried over.
  next.upcoming = MacCaptureState::UpcomingSnapshot{};
  next.upcoming.status = "signed-out";
  next.upcoming.generatedAt = dependencies_.clock->now();
  setCaptureState(std::move(next));
}

void AppDelegate::assignSignedOutUpcoming() {
  // The next account must never see this one's shares or briefs before its first refresh.
  recentShares_.clear();
  briefInputsByEventID_.clear();
  assignSignedOutSnapshot();
}

void AppDelegate::assignUpcomingError() {
  // Two assignments, as the surfaces have always seen it: the status first, then the time.
  MacCaptureState next = captureState_;
  next.upcoming.status = "error";
  setCaptureState(next);
  next.upcoming.generatedAt = dependencies_.clock->now();
  setCaptureState(std::move(next));
}

// The steps run in order: session, then upcoming with preferences, then notification permission,
// then events, briefs and shares, and finally a single state write. A failure of the session or of
// the paired request sets the error status; a failed share list does not.
Task<void> AppDelegate::refreshUpcoming() {
  assertMainThread();
  if (!conditions().signedIn) {
    // Shares, preferences and briefs stay as they are here; a sign-out has cleared them already.
    assignSignedOutSnapshot();
    co_return;
  }
  // Every await below may resume after a sign-out or a change of account: what the old account's
  // answers would write is dropped then, so the signed-out screen never shows its meetings.
  const std::uint64_t epoch = accountEpoch_;
  std::optional<StoredSession> session;
  bool failed = false;
  try {
    session = co_await auth_->refreshIfNeeded();
  } catch (const std::exception&) {
    failed = true;
  }
  if (!accountUnchanged(epoch)) co_return;
  if (failed) {
    assignUpcomingError();
    co_return;
  }
  // No session and no error: the snapshot is left as it was.
  if (!session) co_return;

  const MacAPIClient client{*config_, session->accessToken,
                            MacAPITransport::urlSession(dependencies_.account.session)};
  std::optional<std::tuple<MacUpcomingResponseData, MacPreferencesSnapshot>> answers;
  try {
    // Side by side; the first failure cancels the other request.
    using namespace boost::asio::experimental::awaitable_operators;
    answers = co_await (client.upcoming() && client.preferences());
  } catch (const std::exception&) {
    failed = true;
  }
  if (!accountUnchanged(epoch)) co_return;
  if (failed) {
    assignUpcomingError();
    co_return;
  }
  auto& [upcoming, preferences] = *answers;
  // Stored before the later awaits, so preferences stay even if a later step returns early.
  serverPreferences_ = preferences;

  const MacPermissionStatus permission = co_await notificationService_.authorizationStatus();
  if (!accountUnchanged(epoch)) co_return;
  MacCaptureState withPermission = captureState_;
  withPermission.permissions.notifications = permission;
  setCaptureState(std::move(withPermission));

  std::vector<MacUpcomingEvent> events;
  for (const MacUpcomingEventDTO& event : upcoming.events) {
    if (std::optional<MacUpcomingEvent> converted = upcomingEvent(event)) {
      events.push_back(std::move(*converted));
    }
  }
  BriefInputs briefs = co_await loadBriefs(events, client);
  if (!accountUnchanged(epoch)) co_return;

  std::optional<MacRecentSharesResponseData> shares;
  try {
    shares = co_await client.recentShares();
  } catch (const std::exception&) {
    // The menu keeps the shares it has: a failed list is not worth a message.
  }
  if (!accountUnchanged(epoch)) co_return;
  if (shares) recentShares_ = recentShares(*shares);

  MacCaptureState next = captureState_;
  // The time falls back to now when the service's text does not parse.
  next.upcoming.status = std::string(rawValue(upcoming.status));
  next.upcoming.generatedAt =
      serviceDate(upcoming.generatedAt).value_or(dependencies_.clock->now());
  next.upcoming.events = std::move(events);
  next.upcoming.f3BriefEnabled = true;
  next.upcoming.nonEmptyBriefEventIDs.clear();
  // Only the events that appear in briefs are named in the set.
  for (const auto& [eventID, input] : briefs) next.upcoming.nonEmptyBriefEventIDs.insert(eventID);
  setCaptureState(std::move(next));
  // After the render: the card sees the new briefs from its next render on.
  briefInputsByEventID_ = std::move(briefs);
  // Scheduling runs after the new brief inputs are in place.
  co_await scheduleNextBriefNotification();
}

// ----- the menu meeting -----

void AppDelegate::openMenuMeeting(std::optional<std::string> eventID) {
  assertMainThread();
  const MacUpcomingPreferences preferences{localSettings().showNextMeetingInMenuBar};
  // An explicit id wins; otherwise the next event is chosen by the menu bar presentation at the
  // current time.
  const std::optional<std::string> target =
      eventID ? eventID
              : MacMenuBarUpcomingPresentation::resolve(captureState_, preferences,
                                                        dependencies_.clock->now())
                    .nextEventID;
  if (!target) return;
  const std::optional<MacUpcomingEvent> event = upcomingEvent(*target);
  // An unknown event, or a signed-out user, opens nothing.
  if (!event || !conditions().signedIn) return;
  // A meeting already linked opens at once; otherwise a draft is prepared asynchronously.
  if (event->linkedMeetingID) {
    windowController_->show();
    windowController_->open(WebPath::meeting(*event->linkedMeetingID));
    return;
  }
  spawn(loop_,
        [self = shared_from_this(), event = *event] { return self->openCalendarDraft(event); });
}

// A missing session ends quietly and a failure is only logged; neither refreshes. On success the
// refresh runs even after an account change, and the refresh checks the account itself.
Task<void> AppDelegate::openCalendarDraft(MacUpcomingEvent event) {
  const std::uint64_t epoch = accountEpoch_;
  std::optional<MacCalendarDraftResponseData> draft;
  std::optional<std::string> failure;
  try {
    const std::optional<StoredSession> session = co_await auth_->refreshIfNeeded();
    if (!session) co_return;
    const MacAPIClient client{*config_, session->accessToken,
                              MacAPITransport::urlSession(dependencies_.account.session)};
    draft = co_await client.prepareCalendarDraft(std::move(event));
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) {
    Log::write("could not open calendar meeting from menu bar: " + *failure);
    co_return;
  }
  // A page of the previous account's meeting must not open for whoever is signed in now.
  if (accountUnchanged(epoch)) {
    windowController_->show();
    windowController_->open(WebPath::meeting(draft->meetingId));
  }
  co_await refreshUpcoming();
}

// ----- the coming-up popover -----

MacComingUpPopoverPresentation AppDelegate::comingUpPresentation(Date now) const {
  const MacCaptureState::UpcomingSnapshot& upcoming = captureState_.upcoming;
  return MacComingUpPopoverPresentation::resolve(
      upcoming.events, captureState_.permissions,
      MacUpcomingPreferences{localSettings().showNextMeetingInMenuBar}, now,
      upcoming.f3BriefEnabled, upcoming.nonEmptyBriefEventIDs);
}

void AppDelegate::closePopover(bool markClosed) {
  comingUpController_->popover()->performClose();
  // When false, popoverOpen is left as it is in the capture state.
  if (!markClosed) return;
  MacCaptureState next = captureState_;
  next.ui.popoverOpen = false;
  setCaptureState(std::move(next));
}

void AppDelegate::handlePopoverAction(MacPopoverAction action) {
  assertMainThread();
  using Kind = MacPopoverAction::Kind;
  switch (action.kind) {
    case Kind::startNativeCapture:
    case Kind::startWebTabCapture: {
      // Without a known event the capture starts with no context and the popover stays open.
      const std::optional<MacUpcomingEvent> event =
          action.eventID ? upcomingEvent(*action.eventID) : std::nullopt;
      if (!event) {
        requestStartCapture({}, false);
        return;
      }
      closePopover(true);
      requestStartCapture(captureContext(*event), false);
      return;
    }
    case Kind::openBrief:
      closePopover(true);
      openPreMeetingBrief(action.eventID.value_or(""));
      return;
    case Kind::disabled:
      return;
    case Kind::openMicrophonePermission:
      // The names of the System Settings privacy panes are passed through unchanged.
      openSystemSettings("Privacy_Microphone");
      return;
    case Kind::openSystemAudioPermission:
      openSystemSettings("Privacy_ScreenCapture");
      return;
    case Kind::recordWithoutMeeting:
      closePopover(true);
      requestStartCapture({}, false);
      return;
    case Kind::seeAllUpcoming:
      // Unlike the start actions, this and settings close the popover without clearing
      // popoverOpen.
      closePopover(false);
      windowController_->show();
      windowController_->open("/meetings");
      return;
    case Kind::settings:
      closePopover(false);
      openSettings();
      return;
  }
}

}  // namespace quorvane
