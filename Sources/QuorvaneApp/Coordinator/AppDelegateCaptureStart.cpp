// The start of every capture, from the request to a running native recording: the manifest is on
// disk before the first network call, a failed start leaves a manifest that a retry of the same
// meeting reuses (with its idempotency key, so the service sees the same capture), and a start
// that cannot record the meeting's audio itself hands the prepared draft to the page's recorder.
#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneApp/Coordinator/NativeCaptureStartError.hpp"
#include "QuorvaneApp/Service/MacAPIClient.hpp"
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"

namespace quorvane {
namespace {

// Names the failing step in the manifest when listing the audio targets fails; the other start
// failures use kPrepareStep.
constexpr std::string_view kInitializeStep = "initialize_native_capture";
constexpr std::string_view kInvalidMeetingIDText =
    "Quorvane could not start recording because the meeting id was invalid.";
// Shown on the page when the capture directory or the audio target list cannot be obtained.
constexpr std::string_view kInitializeFailureText =
    "Quorvane could not initialize that recording. Try again after checking audio permissions.";
constexpr std::string_view kInvalidCaptureIDText =
    "Quorvane could not start recording because the server returned an invalid capture id.";
// The page message for any start failure that carries no server-supplied text, a not-signed-in
// failure included.
constexpr std::string_view kUnreachableText =
    "Quorvane could not reach the server to prepare that recording. Try again when the connection "
    "is stable.";

// An absent value and a value of only whitespace both become the empty string, which startCapture
// treats as no meeting.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? Text::trimmingWhitespaceAndNewlines(*text) : std::string();
}

// A raw meeting-URL kind that macMeetingURLKindFromRaw does not recognise is sent as unknown
// rather than failing the start.
MacPrepareCalendarInput calendarInput(const WebBridge::CaptureStartContext::Calendar& calendar) {
  return MacPrepareCalendarInput{
      .calendarId = calendar.calendarID,
      .eventId = calendar.eventID,
      .seriesKey = calendar.seriesKey,
      .title = calendar.title,
      .startsAt = calendar.startsAt,
      .endsAt = calendar.endsAt,
      .meetingUrlKind = wire::macMeetingURLKindFromRaw(calendar.meetingURLKind)
                            .value_or(wire::MacMeetingURLKind::unknown),
      .browserCaptureRequired = calendar.browserCaptureRequired,
      .htmlLink = calendar.htmlLink,
      .agendaText = calendar.agendaText};
}

// Gives the text form stored in the bridge context's meetingURLKind field.
std::string_view meetingURLKindText(MacMeetingURLKind kind) {
  switch (kind) {
    case MacMeetingURLKind::none:
      return "none";
    case MacMeetingURLKind::browser:
      return "browser";
    case MacMeetingURLKind::nativeApp:
      return "native-app";
    case MacMeetingURLKind::unknown:
      return "unknown";
  }
  // Reached only for a value outside the four named kinds.
  return "unknown";
}

}  // namespace

std::string AppDelegate::captureStartFailureMessage(const std::exception& error) {
  // Only a server error with an envelope passes its own message to the page. Other API errors,
  // server errors without an envelope and every other exception get kUnreachableText.
  const auto* apiError = dynamic_cast<const MacAPIClient::Error*>(&error);
  if (apiError && apiError->kind() == MacAPIClient::Error::Kind::server && apiError->envelope()) {
    return apiError->envelope()->message;
  }
  return std::string(kUnreachableText);
}

WebBridge::CaptureStartContext AppDelegate::captureContext(const MacUpcomingEvent& event) const {
  // Times become ISO 8601 text, and endsAt stays absent when the event has no end.
  WebBridge::CaptureStartContext::Calendar calendar{
      .calendarID = event.calendarID,
      .eventID = event.eventID,
      .seriesKey = event.seriesKey,
      .title = event.title,
      .startsAt = ISO8601::string(event.startsAt),
      .endsAt = event.endsAt ? ISO8601::string(*event.endsAt) : std::nullopt,
      .meetingURLKind = std::string(meetingURLKindText(event.meetingURLKind)),
      .browserCaptureRequired = event.browserCaptureRequired,
      .htmlLink = event.htmlLink,
      .agendaText = event.agendaText};
  // A meeting that requires browser capture asks for the web-tab path; every other meeting asks
  // for the native path.
  return WebBridge::CaptureStartContext{
      .meetingID = event.linkedMeetingID,
      .calendar = std::move(calendar),
      .capturePath = event.browserCaptureRequired ? "web-tab" : std::string(kNativeCapturePath),
      .microphoneUID = std::nullopt};
}

void AppDelegate::requestStartCapture(WebBridge::CaptureStartContext context, bool initiatedByWeb) {
  assertMainThread();
  // A start is refused while a native capture runs, while the page records the microphone, or
  // while another start is underway.
  if (capture_ || browserMicrophoneRecording_ || captureStartInFlight_) return;
  // The flag is set before the task is spawned, so a second request in the same turn is already
  // refused; runStart clears it.
  captureStartInFlight_ = true;
  spawn(loop_, [self = shared_from_this(), context = std::move(context), initiatedByWeb] {
    return self->runStart(context, initiatedByWeb);
  });
}

Task<void> AppDelegate::runStart(WebBridge::CaptureStartContext context, bool initiatedByWeb) {
  co_await startCapture(std::move(context), initiatedByWeb);
  // A hand-off stays in flight until the page was told: a second recorder must not begin while
  // the microphone question is up.
  if (std::optional<HandOff> handOff = std::exchange(pendingHandOff_, std::nullopt)) {
    co_await tellPageToRecord(std::move(*handOff));
  }
  // A stop or discard asked for during the start runs only now, against whatever state the start
  // left behind.
  captureStartInFlight_ = false;
  carryOutEndRequest();
}

bool AppDelegate::abandonStartForEndRequest(const std::optional<UUID>& manifestID) {
  // When an end request is pending, it is cleared and the manifest is retired, and true tells the
  // caller to stop the start. With no request, nothing changes.
  if (!endRequestedDuringStart_) return false;
  endRequestedDuringStart_.reset();
  Log::write("capture start abandoned: it was stopped before anything recorded");
  retireDiscardedManifest(manifestID);
  return true;
}

void AppDelegate::carryOutEndRequest() {
  const std::optional<EndRequest> request = std::exchange(endRequestedDuringStart_, std::nullopt);
  if (!request) return;
  // Discard drops the capture; the two stop kinds differ only in whether stopCapture uploads.
  if (*request == EndRequest::discard) {
    discardCapture();
    return;
  }
  stopCapture(*request == EndRequest::stopAndUpload);
}

Task<void> AppDelegate::startCapture(WebBridge::CaptureStartContext context, bool initiatedByWeb) {
  if (capture_ || browserMicrophoneRecording_) co_return;
  const std::string meetingID = trimmed(context.meetingID);
  const std::optional<UUID> meetingUUID = UUID::fromString(meetingID);
  // An empty meeting id means a capture without a meeting. A non-empty id must parse as a UUID
  // after trimming, so text like abc fails the start before any state changes.
  if (!meetingID.empty() && !meetingUUID) {
    pageEvents_.publishCaptureStartFailure(std::string(kInvalidMeetingIDText));
    co_return;
  }
  std::optional<MacPrepareCalendarInput> calendar;
  if (context.calendar) calendar = calendarInput(*context.calendar);
  // Either the context's path or the calendar's own flag makes this a browser meeting.
  const bool browserMeeting =
      context.capturePath == "web-tab" || (calendar && calendar->browserCaptureRequired);
  // The calendar event reaches the capture state only when startsAt is present and parses. The
  // title follows as a second update.
  if (calendar && calendar->startsAt) {
    if (const std::optional<Date> startsAt = ISO8601::date(*calendar->startsAt)) {
      MacCaptureState next = captureState_;
      next.calendarEvent = MacCaptureState::CalendarEvent{
          .calendarID = calendar->calendarId,
          .eventID = calendar->eventId,
          .seriesKey = calendar->seriesKey,
          .title = calendar->title,
          .startsAt = *startsAt,
          .platform = std::nullopt,
          .browserCaptureRequired = calendar->browserCaptureRequired};
      setCaptureState(next);
      next.title = calendar->title;
      setCaptureState(std::move(next));
    }
  }
  const std::optional<std::string> requestMeetingID =
      meetingID.empty() ? std::nullopt : std::optional(meetingID);
  // Browser meetings take the web-tab route and never reach the manifest or the native recording
  // below.
  if (browserMeeting) {
    co_await prepareAndOpenWebTab(requestMeetingID, std::move(calendar), initiatedByWeb);
    co_return;
  }

  std::filesystem::path directory;
  try {
    directory = captureDirectory();
  } catch (const std::exception& error) {
    // No manifest was made for this start, and none of another capture is touched.
    Log::write(std::string("could not initialize native capture: ") + error.what());
    pageEvents_.publishCaptureStartFailure(std::string(kInitializeFailureText));
    co_return;
  }

  const Date now = dependencies_.clock->now();
  // Without a calendar, the title is built from the clock: Recording, a dash, then titleText of
  // the current time.
  const std::string title = calendar ? calendar->title : "Recording \u2014 " + titleText(now);
  // The retry context describes this start (meeting, calendar ids, native path, both sources,
  // current time and recovery window), so a matching failed manifest can be found for reuse.
  const CapturePrepareRetryContext retryContext{
      .meetingId = meetingUUID,
      .calendarId = calendar ? std::optional(calendar->calendarId) : std::nullopt,
      .eventId = calendar ? std::optional(calendar->eventId) : std::nullopt,
      .seriesKey = calendar ? std::optional(calendar->seriesKey) : std::nullopt,
      .capturePath = std::string(kNativeCapturePath),
      .requestedSources = {.microphone = true, .systemAudio = true},
      .now = now,
      .recoveryWindow = kCaptureRecoveryWindowSeconds};
  // The manifest is settled before prepareCapture makes its network call.
  const CaptureSpoolManifest manifest = reuseOrMakeManifest(retryContext, title);
  CapturePrepareIntent intent{
      .manifestID = manifest.manifestId,
      .request = prepareRequest(manifest, requestMeetingID, title, std::move(calendar),
                                MacCapturePath::nativeProcess)};

  const PrepareOutcome outcome = co_await prepareCapture(intent);
  // A failed prepare marks the manifest failed under the prepare step and shows the page message
  // chosen in prepareCapture.
  if (outcome.failure) {
    failManifest(intent.manifestID, kPrepareStep, outcome.failure->text);
    pageEvents_.publishCaptureStartFailure(outcome.failure->pageMessage);
    co_return;
  }
  if (browserMicrophoneRecording_) {
    // The page began recording while this start waited: never two recorders.
    Log::write("capture start dropped: the page records the microphone");
    failManifest(intent.manifestID, kPrepareStep, "The page is already recording.");
    co_return;
  }
  // An end requested during the prepare call wins over continuing: the manifest is retired and
  // nothing records.
  if (abandonStartForEndRequest(intent.manifestID)) co_return;
  continueNativeStart(intent.manifestID, *outcome.preparation, directory, outcome.accessToken,
                      context.microphoneUID, initiatedByWeb);
}

CaptureSpoolManifest AppDelegate::reuseOrMakeManifest(const CapturePrepareRetryContext& context,
                                                      const std::string& title) {
  // Every stored manifest is offered, alongside the active one, as a candidate for reuse.
  const std::vector<CaptureSpoolManifest> stored = storedCaptureManifests();
  std::optional<CaptureSpoolManifest> reused =
      CaptureSpoolManifest::reusableFailedPrePrepareIntent(activeManifest_, stored, context);
  // A reused manifest keeps its ids but takes the new title, the current time, a cleared error and
  // the prepared state before it becomes the active one.
  if (reused) {
    reused->title = title;
    reused->updatedAt = context.now;
    reused->lastError.reset();
    adoptManifest(reused->transitioning(CaptureSpoolManifestState::prepared, context.now));
    return *activeManifest_;
  }
  const UUID id = UUID::random();
  CaptureSpoolManifest manifest;
  manifest.manifestVersion = 1;
  manifest.manifestId = id;
  // A fresh manifest uses its own id as the idempotency key, so any later reuse of it presents
  // that same key.
  manifest.idempotencyKey = id;
  manifest.bridgeVersion = kManifestBridgeVersion;
  manifest.createdAt = context.now;
  manifest.updatedAt = context.now;
  manifest.state = CaptureSpoolManifestState::prepared;
  // Without a meeting id, the manifest gets a random meeting id.
  manifest.meetingId = context.meetingId ? *context.meetingId : UUID::random();
  manifest.calendarId = context.calendarId;
  manifest.eventId = context.eventId;
  manifest.seriesKey = context.seriesKey;
  manifest.title = title;
  manifest.capturePath = context.capturePath;
  manifest.requestedSources = context.requestedSources;
  // All three actual sources start out inactive.
  manifest.actualSources = {"inactive", "inactive", "inactive"};
  adoptManifest(std::move(manifest));
  // Returns a copy of the manifest that adoptManifest made active.
  return *activeManifest_;
}

MacPrepareCaptureRequest AppDelegate::prepareRequest(
    const CaptureSpoolManifest& manifest, const std::optional<std::string>& meetingID,
    const std::string& title, std::optional<MacPrepareCalendarInput> calendar,
    MacCapturePath path) const {
  // System audio is requested only on the native path, while the microphone is always requested.
  const bool native = path == MacCapturePath::nativeProcess;
  // The idempotency key is sent in lowercase text. A manifest without a meeting id gets a fresh
  // random client meeting id each time a request is built.
  return MacPrepareCaptureRequest{
      .contractVersion = 1,
      .idempotencyKey = manifest.idempotencyKey.lowercaseString(),
      .client = MacClientDescriptor{.bridgeVersion = kClientBridgeVersion,
                                    .appVersion = appVersionString(dependencies_.bundle)},
      .clientMeetingId =
          (manifest.meetingId ? *manifest.meetingId : UUID::random()).lowercaseString(),
      .meetingId = meetingID,
      .title = title,
      .titleFallback = std::nullopt,
      .calendar = std::move(calendar),
      .requestedSources = MacRequestedSources{.mic = true, .system = native},
      .capturePath = path,
      .noteMode = MacPrepareNoteMode::none};
}

Task<AppDelegate::PrepareOutcome> AppDelegate::prepareCapture(CapturePrepareIntent intent) {
  // The account epoch is taken before any await and compared after each one, so a sign-out or
  // account change in between fails the start.
  const std::uint64_t epoch = accountEpoch_;
  PrepareOutcome outcome;
  try {
    const std::optional<StoredSession> session = co_await auth_->refreshIfNeeded();
    // No session, or a changed account, becomes a not-signed-in failure.
    if (!session || epoch != accountEpoch_) throw NativeCaptureStartError::notSignedIn();
    const MacAPIClient client{*config_, session->accessToken,
                              MacAPITransport::urlSession(dependencies_.account.session)};
    const MacPrepareCaptureResponseData answer =
        co_await client.prepareCapture(std::move(intent.request));
    // A sign-out while the server answered: the capture must not record for the old account.
    if (epoch != accountEpoch_ || !conditions().signedIn) {
      throw NativeCaptureStartError::notSignedIn();
    }
    outcome.preparation = MeetingUploader::CapturePreparation::fromResponse(answer);
    outcome.accessToken = session->accessToken;
  } catch (const NativeCaptureStartError& error) {
    // Exceptions never leave this method. A not-signed-in error shows kUnreachableText and sets
    // notSignedIn; any other error is worded by captureStartFailureMessage.
    outcome.failure = PrepareFailure{.text = error.description(),
                                     .pageMessage = std::string(kUnreachableText),
                                     .notSignedIn = true};
  } catch (const std::exception& error) {
    outcome.failure = PrepareFailure{.text = error.what(),
                                     .pageMessage = captureStartFailureMessage(error),
                                     .notSignedIn = false};
  }
  co_return outcome;
}

bool AppDelegate::recordPreparedCapture(const UUID& manifestID,
                                        const MeetingUploader::CapturePreparation& preparation) {
  // Only the foreground capture records into what the user sees.
  if (!activeManifest_ || activeManifest_->manifestId != manifestID) return false;
  // A prepared meeting id that is not a UUID returns false, which the caller turns into the
  // invalid-capture-id failure.
  const std::optional<UUID> meetingUUID = UUID::fromString(preparation.meetingID);
  if (!meetingUUID) return false;
  CaptureSpoolManifest copy = *activeManifest_;
  copy.meetingId = *meetingUUID;
  copy.title = preparation.title;
  copy.storagePath = preparation.upload.storagePath;
  // The manifest takes the server's meeting id, title, storage path and path kind, and is held in
  // memory only.
  copy.capturePath = preparation.capturePath == MeetingUploader::CapturePath::webTab
                         ? "web-tab"
                         : std::string(kNativeCapturePath);
  copy.updatedAt = dependencies_.clock->now();
  holdPreparedManifest(std::move(copy));
  // The meeting id is published before the title, as two separate state updates.
  MacCaptureState next = captureState_;
  next.meetingID = preparation.meetingID;
  setCaptureState(next);
  next.title = preparation.title;
  setCaptureState(std::move(next));
  return true;
}

void AppDelegate::holdPreparedManifest(CaptureSpoolManifest manifest) {
  // Not written yet: every way on from here writes it whole (the recording state, a failure, or
  // the hand-off's retirement), and a prepared manifest is nothing recovery or a retry acts on, so
  // the start spares itself a synchronous write on its way to the recording.
  activeManifest_ = std::move(manifest);
}

void AppDelegate::failStart(const UUID& manifestID, std::string_view step, std::string error,
                            const std::string& pageMessage) {
  // The manifest failure is recorded first, then the page is told.
  failManifest(manifestID, step, std::move(error));
  pageEvents_.publishCaptureStartFailure(pageMessage);
}

void AppDelegate::continueNativeStart(const UUID& manifestID,
                                      const MeetingUploader::CapturePreparation& preparation,
                                      const std::filesystem::path& directory,
                                      const std::string& accessToken,
                                      const std::optional<std::string>& microphoneUID,
                                      bool initiatedByWeb) {
  // Built once and used for both invalid-id failures below.
  const std::string invalidID = NativeCaptureStartError::invalidPreparedCaptureID().description();
  if (!recordPreparedCapture(manifestID, preparation)) {
    failStart(manifestID, kPrepareStep, invalidID, std::string(kInvalidCaptureIDText));
    return;
  }
  // The server can still route a native start to the browser, either through the path or through
  // the browser-required flag.
  if (preparation.capturePath == MeetingUploader::CapturePath::webTab ||
      preparation.browserCaptureRequired) {
    handPreparedCaptureToWeb(preparation, MacCaptureFallback::browserMeeting, initiatedByWeb);
    return;
  }
  std::vector<AudioProcessInfo> targets;
  try {
    targets = CaptureSession::defaultTargets();
  } catch (const std::exception& error) {
    Log::write(std::string("could not initialize native capture: ") + error.what());
    failStart(manifestID, kInitializeStep, error.what(), std::string(kInitializeFailureText));
    return;
  }
  // With no system-audio target there is nothing native to record, so the page's recorder takes
  // over.
  if (targets.empty()) {
    handPreparedCaptureToWeb(preparation, MacCaptureFallback::noSystemAudioSource, initiatedByWeb);
    return;
  }
  const std::optional<UUID> meetingUUID = UUID::fromString(preparation.meetingID);
  // The meeting id and the active manifest are checked again before the manifest is copied for
  // recording.
  if (!meetingUUID || !activeManifest_ || activeManifest_->manifestId != manifestID) {
    failStart(manifestID, kPrepareStep, invalidID, std::string(kInvalidCaptureIDText));
    return;
  }
  CaptureSpoolManifest copy = *activeManifest_;
  copy.meetingId = *meetingUUID;
  // The user id comes from the access token's subject, and is left empty when that subject is
  // missing or not a UUID.
  const std::optional<std::string> subject = MeetingUploader::userID(accessToken);
  copy.userId = subject ? UUID::fromString(*subject) : std::nullopt;
  copy.title = preparation.title;
  copy.capturePath = std::string(kNativeCapturePath);
  copy.storagePath = preparation.upload.storagePath;
  holdPreparedManifest(std::move(copy));

  // Each session records to a new, randomly named wav file in the capture directory.
  const std::filesystem::path fileURL = directory / (UUID::random().uuidString() + ".wav");
  std::shared_ptr<CaptureSession> session = CaptureSession::create(fileURL);
  session->setMicrophoneUID(microphoneUID);
  std::vector<coreaudio::AudioObjectID> processes;
  processes.reserve(targets.size());
  // The session is started on the audio object id of every default target.
  for (const AudioProcessInfo& target : targets) processes.push_back(target.objectID);
  try {
    session->start(processes);
  } catch (const std::exception& error) {
    Log::write(
        std::string("system-audio capture unavailable; handing the prepared draft to the web "
                    "recorder: ") +
        error.what());
    // Permission is refreshed first, so that a denial can be told apart from any other failure
    // when the fallback is picked.
    refreshSystemAudioPermission();
    handPreparedCaptureToWeb(preparation,
                             systemAudioPermission_ == MacPermissionStatus::denied
                                 ? MacCaptureFallback::systemAudioDenied
                                 : MacCaptureFallback::systemAudioUnavailable,
                             initiatedByWeb);
    return;
  }
  // The session becomes the running capture only after it started; audio streaming and keeping the
  // preparation follow.
  capture_ = session;
  applyAudioStreaming();
  activePreparation_ = preparation;

  // Requested sources, then actual sources, then the cleared error are published as three separate
  // updates. The microphone shows unavailable when the session did not include it.
  MacCaptureState next = captureState_;
  next.requestedSources = {.mic = true, .system = true, .browserTab = false};
  setCaptureState(next);
  next.actualSources = {.mic = session->micIncluded() ? MacCaptureState::SourceStatus::capturing
                                                      : MacCaptureState::SourceStatus::unavailable,
                        .system = MacCaptureState::SourceStatus::capturing,
                        .browserTab = MacCaptureState::BrowserTabStatus::inactive};
  setCaptureState(next);
  next.lastError.reset();
  setCaptureState(std::move(next));

  // The page gets the device list together with the resolved requested microphone, or the default
  // input when that cannot be resolved.
  std::optional<std::string> activeUID = AudioInputDevices::resolve(microphoneUID);
  if (!activeUID) activeUID = AudioInputDevices::defaultInputUID();
  pageEvents_.publishAudioInputs(AudioInputDevices::all(), activeUID);

  // saveManifest writes the held manifest with the recording state and the audio file path.
  CaptureSpoolManifest recording = *activeManifest_;
  try {
    recording =
        recording.transitioning(CaptureSpoolManifestState::recording, dependencies_.clock->now());
  } catch (const CaptureSpoolManifestTransitionError&) {
    // The manifest keeps its state; the recording still goes on.
  }
  recording.audioFilePath = fileURL.string();
  saveManifest(recording);

  // Only after the manifest is saved do the conditions report recording and the level pump start.
  CaptureConditions conditions = this->conditions();
  conditions.recording = true;
  setConditions(conditions);
  startLevelPump();
}

}  // namespace quorvane
