// The application's coordinator: created once by the entry, it owns every controller, store and
// timer and the one MacCaptureState, builds the other subsystems' objects at launch, wires them
// back to itself through callbacks that hold it weakly, and is the only writer of the capture
// state (its setter re-renders every surface, and only on a field-wise change).
//
// Main thread only (every entry point checks it). Lives as long as the process: held by a
// shared_ptr that tasks it starts keep alive; callbacks and timers hold it weakly. Its operations
// report failures to the user and the log; none throws.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AVFAudio/AVCaptureDevice.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/ApplicationServices/AccessibilityTrust.hpp"
#include "Platform/Dispatch/BlockingRunner.hpp"
#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Updater/SPUStandardUpdaterController.hpp"
#include "Platform/UserNotifications/UNUserNotificationCenter.hpp"
#include "QuorvaneApp/Coordinator/SpoolLock.hpp"
#include "QuorvaneApp/Dictation/DictationPort.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingBriefNotificationService.hpp"
#include "QuorvaneApp/MenuBar/StatusItemController.hpp"
#include "QuorvaneApp/MenuBar/UserDefaultsMacSettingsStore.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "QuorvaneApp/Service/AuthController.hpp"
#include "QuorvaneApp/Service/MacAPIClient.hpp"
#include "QuorvaneApp/Service/MacAPIContracts.hpp"
#include "QuorvaneApp/Service/MeetingUploader.hpp"
#include "QuorvaneApp/WebShell/WebBridge.hpp"
#include "QuorvaneApp/WebShell/WebPageEvents.hpp"
#include "QuorvaneApp/WebShell/WebWindowController.hpp"
#include "QuorvaneCaptureCore/CaptureManifest.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"
#include "QuorvaneCaptureCore/MacPreMeetingCardPresentation.hpp"
#include "QuorvaneCaptureCore/MacRecentSharePresentation.hpp"
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"
#include "QuorvaneCaptureCore/PreMeetingBriefModel.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"

namespace quorvane {

class CaptureSpoolKeepers;
class ComingUpPopoverController;
class DictationPillController;
class MainLoop;
class PreMeetingBriefController;
class PreMeetingCardController;
class RecordingHUDController;
struct DictationParts;
class UploadRecapCardController;
namespace appkit {
class NSPanel;
}

// The three device-local settings the page reads and writes, as the coordinator reads them.
struct MacLocalSettings {
  bool showNextMeetingInMenuBar = true;
  bool hudCollapsed = false;
  bool showRecentSharesInMenuBar = true;
  bool operator==(const MacLocalSettings&) const = default;
};

class AppDelegate final : public appkit::NSApplicationDelegate,
                          public usernotifications::UNUserNotificationCenterDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  // Everything the coordinator talks to, with the Linux defaults of the running application.
  struct Dependencies {
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    Bundle bundle = Bundle::main();
    AuthController::Dependencies account;
    std::shared_ptr<applicationservices::AccessibilityTrust> accessibility =
        applicationservices::AccessibilityTrust::standard();
    // The dictation controller. None in this build (the feature switch is off); tests pass a fake
    // to reach the wiring.
    std::shared_ptr<DictationPort> dictation;
    // The brief notifications' centre; absent: the process's own over the main loop.
    std::shared_ptr<usernotifications::UNUserNotificationCenter> notificationCenter;
    // What the brief notification plan is told of the card. The card is in use in this build, so
    // every plan is suppressed; false reaches the scheduling path.
    bool preMeetingCardEnabled = true;
    // Where the status item lives and what it reads of the workspace.
    StatusItemController::Environment statusItem;
    // ----- capture road -----
    std::shared_ptr<FileSystem> fileSystem = FileSystem::standard();
    // The user's Application Support folder; the spool lives in "Quorvane/Captures" below it.
    std::filesystem::path applicationSupport = FileSystem::applicationSupportDirectory();
    // Where a stopped capture waits for its writer and tears its devices down.
    std::shared_ptr<BlockingRunner> blockingRunner = BlockingRunner::workers();
  };

  static constexpr std::string_view kShowNextMeetingKey =
      "quorvane.mac.settings.showNextMeetingInMenuBar";
  static constexpr std::string_view kHudCollapsedKey = "quorvane.mac.settings.hudCollapsed";
  static constexpr std::string_view kShowRecentSharesKey =
      "quorvane.mac.settings.showRecentSharesInMenuBar";
  static constexpr double kRecordingClockSeconds = 1.0;
  static constexpr std::int64_t kRecordingClockStepMS = 1000;
  static constexpr double kPreMeetingCardTickSeconds = 15.0;
  // The local development server the Server submenu offers.
  static constexpr std::string_view kLocalServerPreset = "http://localhost:3000";
  static constexpr std::string_view kDictationEnabledKey = "quorvane.dictation.enabled";
  static constexpr std::string_view kDictationSwitchedOffLine =
      "dictation is switched off in this build (DictationFeature.isAvailable == false). No event "
      "tap is installed and Right Option is untouched.";

  static std::shared_ptr<AppDelegate> create(MainLoop& loop);
  static std::shared_ptr<AppDelegate> create(MainLoop& loop, Dependencies dependencies);
  AppDelegate(PrivateTag, MainLoop& loop, Dependencies dependencies);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The state every surface renders: schema version 1, upcoming status "unknown", microphone and
  // system audio requested (the record's own defaults are 0, empty and false).
  static MacCaptureState initialCaptureState();
  // A recording's title when it has no meeting title: medium date and short time of the locale.
  static std::string titleText(Date date);
  // "CFBundleShortVersionString", else "CFBundleVersion", else "dev".
  static std::string appVersionString(const Bundle& bundle);

  // Microphone authorisation as the capture state holds it: restricted reads as denied.
  static MacPermissionStatus microphonePermission(avfaudio::AVAuthorizationStatus status);

  // ----- life cycle -----
  // The launch sequence: configuration, account holder, controllers and their callbacks, the
  // first render, timers and probes. A configuration that does not load ends the application.
  void applicationDidFinishLaunching(appkit::NSApplication& application) override;
  bool applicationShouldHandleReopen(appkit::NSApplication& application,
                                     bool hasVisibleWindows) override;
  void applicationDidBecomeActive(appkit::NSApplication& application) override;
  // Cancel or now, never later.
  appkit::NSApplicationTerminateReply applicationShouldTerminate(
      appkit::NSApplication& application) override;
  // Dictation off, the upcoming, clock and card timers stopped, and a new instance opened after
  // Restart or a server switch.
  void applicationWillTerminate(appkit::NSApplication& application) override;
  // The status menu's Restart: quits and reopens; a refused quit clears the relaunch.
  void restart();
  bool relaunchAfterQuit() const { return relaunchAfterQuit_; }
  // The View menu's Reload: the main window's web view reloads.
  void reloadWeb();
  const std::optional<AppConfig>& config() const { return config_; }
  const std::shared_ptr<AuthController>& auth() const { return auth_; }

  // ----- state and rendering -----
  const MacCaptureState& captureState() const { return captureState_; }
  // Stores the state; renders every surface only when it differs from the current one.
  void setCaptureState(MacCaptureState state);
  const CaptureConditions& conditions() const { return captureState_.compatibilityConditions; }
  // Packs the conditions into the state and derives phase, recording record and session id.
  void setConditions(CaptureConditions conditions);
  void renderNativeState();
  bool recordingClockRunning() const { return recordingClockTimer_ != nullptr; }

  // ----- settings -----
  MacLocalSettings localSettings() const;
  // Writes the present fields, then renders and republishes the settings.
  void applyMacSettings(std::optional<bool> showNextMeetingInMenuBar,
                        std::optional<bool> hudCollapsed,
                        std::optional<bool> showRecentSharesInMenuBar);
  void publishMacSettings();
  // The web application's settings, in the main window.
  void openSettings();
  // Asks, stores the server override (none: back to the compiled server) and relaunches.
  void confirmAndApplyServerURL(std::optional<URL> url);
  // Asks for a custom server address and hands a valid one to confirmAndApplyServerURL.
  void promptCustomServerURL();

  // ----- what rendering asks of the upcoming meetings -----
  MacComingUpPopoverPresentation comingUpPresentation(Date now) const;
  MacPreMeetingCardInput preMeetingCardInput() const;
  void renderPreMeetingCard(Date now);
  void startPreMeetingCardTicks();

  // ----- dictation -----
  // Keeps the dictation controller in step with the server's dictation switch (a task).
  void refreshDictationConfig();
  // Asks for Accessibility trust once per run, then opens its settings pane; when trusted, has the
  // controller re-read its permissions.
  void requestDictationAccess();
  const std::optional<MacDictationConfig>& cachedDictationConfig() const {
    return cachedDictationConfig_;
  }
  bool dictationNeedsAccess() const { return status_ && status_->dictationNeedsAccess(); }
  // With dictation switched on (not in this build, whose launch only logs that it is off): makes
  // the dictation controller over `parts` and the cached dictation configuration, and its pill,
  // which shows every presentation; the controller reads the permissions once, as trust starts out
  // false. Tests call it to reach the wiring.
  void wireDictation(DictationParts parts);
  const std::shared_ptr<DictationPort>& dictationController() const { return dictationController_; }
  const std::shared_ptr<DictationPillController>& dictationPill() const { return dictationPill_; }

  // ----- the controllers made at launch (absent before it, and after a launch that failed) -----
  const std::shared_ptr<StatusItemController>& status() const { return status_; }
  const std::shared_ptr<WebWindowController>& windowController() const { return windowController_; }
  const std::shared_ptr<WebBridge>& bridge() const { return bridge_; }
  const std::map<std::string, std::shared_ptr<WebWindowController>>& surfaceWindows() const {
    return surfaceWindows_;
  }
  const updater::SPUStandardUpdaterController* updaterController() const {
    return updaterController_.get();
  }
  const std::shared_ptr<ComingUpPopoverController>& comingUpController() const {
    return comingUpController_;
  }
  const std::shared_ptr<PreMeetingBriefController>& preMeetingBriefController() const {
    return preMeetingBriefController_;
  }
  const std::shared_ptr<PreMeetingCardController>& preMeetingCardController() const {
    return preMeetingCardController_;
  }
  const std::shared_ptr<UploadRecapCardController>& uploadRecapController() const {
    return uploadRecapController_;
  }
  const std::shared_ptr<appkit::NSPanel>& uploadRecapPanel() const { return uploadRecapPanel_; }
  const PreMeetingBriefNotificationService& notificationService() const {
    return notificationService_;
  }

  // ----- the status menu's own choices -----
  void showMainWindow();
  // The main window, then a new note in it.
  void newNote();
  void checkForUpdates();
  // Stops with upload while the conditions say recording; otherwise starts a capture without a
  // meeting or calendar event.
  void toggleRecording();
  void togglePause();
  // Dictation catches up with the server, then the upcoming meetings refresh.
  void menuWillOpen();

  // ----- the page and the web windows -----
  // Every trusted page message, as the bridge hands it over.
  void handle(WebBridge::Request request);
  // The page reached the login path: signed out everywhere, without a message.
  void webSessionGone();
  // The session could not be handed to the page: signed out, and the sign-in screen says why.
  void handoffFailed(const std::string& message);
  // A Shares or Todolist window, one per path within its section (another path: the section's
  // own); an existing one is only brought forward.
  void openSurfaceWindow(const WebWindowController::Surface& surface, const std::string& path);
  // The key of a surface window in surfaceWindows.
  static std::string surfaceWindowKey(const WebWindowController::Surface& surface,
                                      const std::string& path);

  // ----- upcoming meetings and the actions on them -----
  static constexpr double kUpcomingRefreshSeconds = 60.0;
  // A service event as the native surfaces show it; none when its start is not a date.
  static std::optional<MacUpcomingEvent> upcomingEvent(const MacUpcomingEventDTO& event);
  // Trimmed; kept only for http or https (any case) with a host.
  static std::optional<URL> joinURL(const std::optional<std::string>& text);
  // The shares whose update time is a date, in the answer's order.
  static std::vector<MacRecentShare> recentShares(const MacRecentSharesResponseData& answer);
  // Internet date-time with a fraction, else without one.
  static std::optional<Date> serviceDate(std::string_view text);
  // The signed-out snapshot, or the session, the meetings beside the preferences, the notification
  // permission, the earliest meeting's brief, recent shares, the snapshot and the brief
  // notification plan. What resumes after the account changed writes nothing.
  Task<void> refreshUpcoming();
  // The first upcoming event with that id.
  std::optional<MacUpcomingEvent> upcomingEvent(std::string_view id) const;
  const MacPreferencesSnapshot& serverPreferences() const { return serverPreferences_; }
  const std::vector<MacRecentShare>& recentShares() const { return recentShares_; }
  // The meeting the status menu names (the next one without an id): its linked meeting's page, or
  // a calendar draft made first.
  void openMenuMeeting(std::optional<std::string> eventID);
  void handlePopoverAction(MacPopoverAction action);

  // ----- briefs and their notifications -----
  using BriefInputs = std::map<std::string, MacPreMeetingBriefInput>;
  // The earliest meeting's brief when it has content; a failure is logged and gives none.
  Task<BriefInputs> loadBriefs(std::vector<MacUpcomingEvent> events, MacAPIClient api);
  static MacPreMeetingBriefInput preMeetingBriefInput(const MacBriefResponseData& answer,
                                                      const MacUpcomingEvent& event,
                                                      bool capabilityEnabled);
  const BriefInputs& briefInputsByEventID() const { return briefInputsByEventID_; }
  // Nothing without a brief for the event.
  void openPreMeetingBrief(const std::string& eventID);
  void showCurrentPreMeetingBrief();
  void handlePreMeetingBriefAction(MacPreMeetingBriefAction action);
  Task<void> requestOrOpenNotificationPermission();
  // Keeps at most the earliest meeting's brief notification pending; removes every other one.
  Task<void> scheduleNextBriefNotification();
  Task<void> handlePreMeetingNotificationResponse(std::string identifier,
                                                  std::string actionIdentifier,
                                                  std::optional<std::string> eventIDHint);
  const std::set<std::string>& scheduledBriefNotificationIDs() const {
    return scheduledBriefNotificationIDs_;
  }
  void userNotificationCenterWillPresent(
      usernotifications::UNUserNotificationCenter& center,
      const usernotifications::UNNotification& notification,
      std::function<void(usernotifications::UNNotificationPresentationOptions)> completionHandler)
      override;
  void userNotificationCenterDidReceive(usernotifications::UNUserNotificationCenter& center,
                                        const usernotifications::UNNotificationResponse& response,
                                        std::function<void()> completionHandler) override;

  // ----- the "Meeting starting" card -----
  // Remembers the dismissal, forgets those of meetings no longer upcoming, and renders.
  void dismissCard(std::string eventID);
  void handlePreMeetingCardAction(MacPreMeetingCardAction action);
  const std::set<std::string>& dismissedCardEventIDs() const { return dismissedCardEventIDs_; }

  // ----- capture road: spool, start, hand-off, running capture, account -----
  static constexpr double kCaptureRecoveryWindowSeconds = 86400;
  static constexpr double kCompletedCleanupDelaySeconds = 86400;
  static constexpr double kLevelPumpSeconds = 0.05;
  static constexpr int kLiveAudioSampleRate = 16000;
  static constexpr std::int64_t kManifestBridgeVersion = 9;
  static constexpr std::string_view kNativeCapturePath = "native-process";
  static constexpr std::int64_t kClientBridgeVersion = 10;
  static constexpr std::string_view kSignInProvider = "google";
  static constexpr std::string_view kPrivacyPanePrefix =
      "x-apple.systempreferences:com.apple.preference.security?";
  static constexpr std::string_view kScreenCapturePane =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  static constexpr std::string_view kPrivacyPane =
      "x-apple.systempreferences:com.apple.preference.security";

  // The spool folder, created (0700) when missing. Throws the file system's error.
  std::filesystem::path captureDirectory() const;
  // Every readable stored manifest, earliest createdAt first; empty (and the failure reported) when
  // the folder cannot be listed.
  std::vector<CaptureSpoolManifest> storedCaptureManifests();
  // The same folder read whole (CaptureSpoolManifestStore::read), or none, the failure reported.
  std::optional<CaptureSpoolReading> readSpool();
  // At launch: the temporary manifest files that saves cut short by a crash left behind go; a
  // failure is logged only.
  void removeStaleSpoolTemporaries();
  // The foreground capture's manifest and prepare answer.
  const std::optional<CaptureSpoolManifest>& activeManifest() const { return activeManifest_; }
  const std::optional<MeetingUploader::CapturePreparation>& activePreparation() const {
    return activePreparation_;
  }
  // Makes the manifest the foreground one and saves it.
  void adoptManifest(CaptureSpoolManifest manifest);
  // Writes the manifest; when it is the foreground one it also becomes the active manifest and is
  // mirrored into the capture state and the upload card. Another capture's flow never touches
  // what the foreground capture shows. Both say whether the file was written (a failure is
  // reported already).
  bool saveManifest(const CaptureSpoolManifest& manifest);
  bool saveActiveManifest();
  void refreshUploadCardFromActiveManifest();
  // Shows the manifest's upload in the capture state and on the card (nothing for a manifest that
  // is not queued, uploading, or failed with its audio).
  void mirrorUpload(const CaptureSpoolManifest& manifest,
                    const std::optional<MeetingUploader::CapturePreparation>& preparation);
  // The manifest with that id as this run knows it: the foreground one, else the stored one.
  std::optional<CaptureSpoolManifest> manifestWithID(const UUID& manifestID);
  void transitionManifest(const UUID& manifestID, CaptureSpoolManifestState state);
  void failManifest(const UUID& manifestID, std::string_view step, std::string message);
  // Walks the manifest to complete after its audio at `audioFile` was uploaded; with no file (audio
  // stored earlier, its local copy gone) the recording's path and sizes stay as they were.
  void recordSuccessfulUploadManifest(const UUID& manifestID,
                                      const std::optional<std::filesystem::path>& audioFile);
  std::optional<CaptureSpoolManifest> manifestForCard(const std::string& cardID);
  // The upload card and its panel, made at launch.
  void attachUploadCard(std::shared_ptr<UploadRecapCardController> controller,
                        std::shared_ptr<appkit::NSPanel> panel);

  // The page events of the main window (its web view is set by the main window).
  WebPageEvents& pageEvents() { return pageEvents_; }

  // Drops the request while a capture runs, the page records or a start is in flight. A start is in
  // flight until it records, fails, or has told the page to record its hand-off.
  void requestStartCapture(WebBridge::CaptureStartContext context, bool initiatedByWeb);
  bool captureStartInFlight() const { return captureStartInFlight_; }
  const std::shared_ptr<CaptureSession>& capture() const { return capture_; }
  WebBridge::CaptureStartContext captureContext(const MacUpcomingEvent& event) const;
  static std::string captureStartFailureMessage(const std::exception& error);

  // The page's own microphone recording began or ended. Refused while a native capture runs or
  // starts: never two recorders.
  void setMicrophoneCapture(bool active);
  bool browserMicrophoneRecording() const { return browserMicrophoneRecording_; }
  void setCapturePaused(bool paused);
  void setAudioStreaming(bool enabled);
  void startLevelPump();
  void stopLevelPump();
  bool levelPumpRunning() const { return levelPump_ != nullptr; }

  // ----- stop, finish, discard, upload, recovery -----
  // The capture an upload or a finishing report belongs to: its manifest (none when the spool had
  // none) and its prepare answer, taken when the flow began, so that a capture started meanwhile
  // never receives another capture's audio.
  struct CaptureFlow {
    std::optional<UUID> manifestID;
    std::optional<MeetingUploader::CapturePreparation> preparation;
    // The account epoch its upload began under (set by `upload`).
    std::uint64_t accountEpoch = 0;
  };
  static constexpr std::string_view kNotSignedInText = "The user is not signed in.";
  static constexpr std::string_view kSaveFailureText =
      "Quorvane could not save capture recovery state.";
  static constexpr std::string_view kUploadStep = "upload_recording";
  static constexpr std::string_view kPrepareStep = "prepare_capture";
  // Marks the manifest failed at `step`, retryable, with `message` for the person; when it last
  // moved (updatedAt) is the caller's to say.
  static void markFailed(CaptureSpoolManifest& manifest, std::string_view step, std::string message,
                         Date at);

  // Stops the running capture and keeps its audio: a native one finishes off the main thread and
  // is then judged, uploaded or explained; the page's own recording is told to stop (or, without
  // upload, to drop its recording).
  void stopCapture(bool uploadWhenFinished);
  // Stops the running capture and throws it away, audio and manifest.
  void discardCapture();
  // True while a stopped native capture waits for its writer: quitting is refused meanwhile.
  bool finalizingCapture() const { return !finishingCaptures_.empty(); }
  // Judges a finished recording: uploads a clean one, or says why not and leaves the flow's
  // manifest failed with that reason, for Retry (removed when nothing was recorded).
  void finishCapture(const CaptureSession::Report& report, bool uploadWhenFinished,
                     CaptureFlow flow);
  // Uploads the recording at `url` for the flow's capture (a task; counted in uploadsPending).
  // Without a prepare answer the upload makes the capture's meeting: its manifest keeps the
  // meeting's id from before anything is sent, and when that cannot be saved nothing is sent.
  void upload(const std::filesystem::path& url, double duration, CaptureFlow flow);
  // `localCopy`: the recording on disk, when there is one to name (a transcription retry of audio
  // the service holds may have none left).
  void finishUploadedRecording(const std::optional<std::filesystem::path>& localCopy,
                               const std::string& meetingID, const CaptureFlow& flow);
  void promptToRetryTranscription(const std::string& meetingID,
                                  const std::optional<std::filesystem::path>& localCopy,
                                  CaptureFlow flow);
  void retryTranscription(std::string meetingID, std::optional<std::filesystem::path> localCopy,
                          CaptureFlow flow);
  // At launch: takes the spool's lock and, when no other running instance shares it, settles what
  // an earlier run left unfinished (recordings no manifest names included), sweeps finished
  // captures and restores the newest recoverable one; then shares the lock for the rest of the run.
  // Without the lock the spool is left alone.
  void recoverSpool();
  // The steps of recoverSpool, in its order. Each takes the spool as the launch read it (the spool
  // is read once per launch) and as the steps before left it, and drops what it removed; whatever
  // a step does for a manifest goes to the file it was read from (CaptureSpoolManifestFile). Each
  // takes the keepers judged on the reading as it stands, and returns whether it changed a manifest
  // of the reading (dropped, added or rewrote one): only then are they judged again.
  //
  // The older copies of a capture's manifest file (CaptureSpoolKeepers) go, each by its own file.
  bool removeSupersededCopies(CaptureSpoolReading& reading, const CaptureSpoolKeepers& keepers);
  // Every manifest an ended run left starting, recording, finishing or uploading becomes a failed
  // one that says so, its recording made readable (or, with nothing recorded, removed with it);
  // one whose transcription the service started is complete. An unfinished capture naming a
  // recording another one keeps goes without touching the file, unless the service holds its
  // audio.
  bool settleInterruptedCaptures(CaptureSpoolReading& reading, const CaptureSpoolKeepers& keepers);
  // The WAV files in the spool that no manifest names, as a start killed before its manifest named
  // its recording, or a run that ended after the disk refused that save, leaves them: one the
  // capture writer made (by its name and format) is removed when it holds no samples, and offered
  // through a failed manifest of its own, which joins the reading, when it holds some. Every other
  // file stays as it is, with one log line; so does one that a manifest file this build cannot
  // read may name, the line naming that file.
  bool settleUnnamedRecordings(CaptureSpoolReading& reading, const CaptureSpoolKeepers& keepers);
  // Removes the complete and discarded ones whose clean-up time has come, with their audio when
  // they keep it and nothing else names it. One log line names each manifest file this build
  // cannot read that keeps some of them, as it may name their recordings.
  bool sweepDueManifests(CaptureSpoolReading& reading, const CaptureSpoolKeepers& keepers);
  // Brings back the newest failed one that keeps a usable recording as the foreground manifest and
  // its card.
  void restoreLatestRecoverableUpload(const CaptureSpoolReading& reading,
                                      const CaptureSpoolKeepers& keepers);
  void retryUploadCard(const std::string& cardID);
  void showUploadInFinder(const std::string& cardID);

  // Bumped by every change of who is signed in; a flow that awaited compares it.
  std::uint64_t accountEpoch() const { return accountEpoch_; }
  void bumpAccountEpoch() { ++accountEpoch_; }
  void signIn();
  void signOut();
  Task<void> requestOrOpenMicrophonePermission();
  Task<void> ensureMicrophoneAsked();
  void openSystemSettings(std::string_view anchor);
  void openSystemAudioSettings();

 private:
  // The manifest a start works on and the prepare request made from it.
  struct CapturePrepareIntent {
    UUID manifestID;
    MacPrepareCaptureRequest request;
  };
  struct PrepareFailure {
    std::string text;         // the manifest's last error
    std::string pageMessage;  // "quorvane:capture-error"
    bool notSignedIn = false;
  };
  struct PrepareOutcome {
    std::optional<MeetingUploader::CapturePreparation> preparation;
    std::string accessToken;
    std::optional<PrepareFailure> failure;
  };
  // The start, then the end of its flight, whatever its outcome.
  Task<void> runStart(WebBridge::CaptureStartContext context, bool initiatedByWeb);
  Task<void> startCapture(WebBridge::CaptureStartContext context, bool initiatedByWeb);
  CaptureSpoolManifest reuseOrMakeManifest(const CapturePrepareRetryContext& context,
                                           const std::string& title);
  MacPrepareCaptureRequest prepareRequest(const CaptureSpoolManifest& manifest,
                                          const std::optional<std::string>& meetingID,
                                          const std::string& title,
                                          std::optional<MacPrepareCalendarInput> calendar,
                                          MacCapturePath path) const;
  // Refreshes the session and asks the service to prepare; a change of account meanwhile fails as
  // not signed in.
  Task<PrepareOutcome> prepareCapture(CapturePrepareIntent intent);
  bool recordPreparedCapture(const UUID& manifestID,
                             const MeetingUploader::CapturePreparation& preparation);
  // The foreground manifest after the prepare answer, kept in memory until the start's next write.
  void holdPreparedManifest(CaptureSpoolManifest manifest);
  void failStart(const UUID& manifestID, std::string_view step, std::string error,
                 const std::string& pageMessage);
  void continueNativeStart(const UUID& manifestID,
                           const MeetingUploader::CapturePreparation& preparation,
                           const std::filesystem::path& directory, const std::string& accessToken,
                           const std::optional<std::string>& microphoneUID, bool initiatedByWeb);
  Task<void> prepareAndOpenWebTab(std::optional<std::string> meetingID,
                                  std::optional<MacPrepareCalendarInput> calendar,
                                  bool initiatedByWeb);
  void handPreparedCaptureToWeb(const MeetingUploader::CapturePreparation& preparation,
                                MacCaptureFallback fallback, bool initiatedByWeb);
  // A prepared draft the page is to record, once the microphone was asked.
  struct HandOff {
    std::string meetingID;
    MacCaptureFallback fallback;
    bool initiatedByWeb = false;
    std::uint64_t epoch = 0;
  };
  // Once the microphone was asked: the page records the draft, or the main window opens it. Dropped
  // when the account changed or a stop or discard came meanwhile.
  Task<void> tellPageToRecord(HandOff handOff);
  // A stop or discard that came while a start was in flight ends the start before anything records:
  // true when it did (the start's manifest, when it made one, is retired).
  bool abandonStartForEndRequest(const std::optional<UUID>& manifestID);
  // A stop or discard that came while a start was in flight and is still open, once it resolved.
  void carryOutEndRequest();
  // The draft page the main window opens for a hand-off the page did not ask for.
  static std::string draftPagePath(const std::string& meetingID, MacCaptureFallback fallback);
  void applyAudioStreaming();
  void tickLevelPump();
  void assignPermissions();
  // Bumps the account epoch whenever the account holder gains or loses a session.
  void observeAccount();
  // The account holder signs out; the caller shows the signed-out state.
  void forgetAccount();
  Task<void> signInTask();
  void reportStoreFailure(std::string_view line, std::string_view userText,
                          const std::exception& error);

  // A stopped native capture whose writer is still finishing.
  struct FinishingCapture {
    std::shared_ptr<CaptureSession> session;
    CaptureFlow flow;
    bool discard = false;
  };
  void beginFinishing(std::shared_ptr<CaptureSession> session, bool uploadWhenFinished,
                      bool discard);
  Task<void> awaitFinishedCapture(std::shared_ptr<CaptureSession> session, bool uploadWhenFinished);
  void handleFinishedCapture(const std::shared_ptr<CaptureSession>& session,
                             const CaptureSession::Report& report, bool uploadWhenFinished);
  void keepForSignIn(const CaptureSession::Report& report, const CaptureFlow& flow);
  // Ends a capture that no flow of this run moves on as one the card's Retry and a later launch
  // offer: failed at `step`, retryable, saying `message`, its recording made readable with its size
  // and length from the disk. With nothing recorded it goes as a discarded capture does, unless the
  // service already holds its audio. updatedAt stays when the capture last moved.
  // False when the capture went; `manifest` is then as it was last known.
  bool settleUnfinishedCapture(CaptureSpoolManifest& manifest, std::string_view step,
                               std::string message, bool audioOnService);
  // What settleUnfinishedCapture makes of the manifest, written nowhere: false when nothing was
  // recorded and the service holds no audio. The recording is only examined and repaired when the
  // capture `ownsRecording`.
  bool settledAsFailed(CaptureSpoolManifest& manifest, std::string_view step, std::string message,
                       bool audioOnService, bool ownsRecording);
  // Repairs an interrupted recording and takes its size and length from the disk; false when
  // nothing was recorded, or the manifest names no recording the spool may act on.
  bool takeStockOfRecording(CaptureSpoolManifest& manifest);
  // One recording no manifest names, as settleUnnamedRecordings settles it; `mayBeNamedBy`: the
  // manifest files this build cannot read that may name it. Throws the file system's error when it
  // cannot be examined or removed.
  void settleUnnamedRecording(const CaptureSpoolManifestStore& store,
                              const std::filesystem::path& recording,
                              const std::vector<const CaptureSpoolUnreadableFile*>& mayBeNamedBy,
                              CaptureSpoolReading& reading);
  void removeEmptyRecording(const std::filesystem::path& recording);
  // Gives a recording of the capture writer's that holds samples and that no manifest names a
  // failed manifest of its own, with what a Retry needs to upload it; it has no meeting and no
  // prepare answer. Returns that manifest with its file; none when the recording is gone meanwhile
  // or is none the spool may act on. Throws the file system's error when the recording cannot be
  // examined.
  std::optional<CaptureSpoolManifestFile> offerUnnamedRecording(
      const CaptureSpoolManifestStore& store, const std::filesystem::path& recording);
  // The manifest's recording when the spool may repair, remove, offer, upload or reveal it
  // (CaptureSpoolManifestStore::checkRecording); otherwise none, and one log line says why. None,
  // silently, for a manifest that names no recording at all.
  std::optional<std::filesystem::path> usableRecording(const CaptureSpoolManifest& manifest);
  // Whether the manifest, as this run holds it, keeps the recording it names among the spool's
  // manifests (CaptureSpoolKeepers); when not, one log line says which capture does. False when
  // the spool cannot be read.
  bool keepsItsRecording(const CaptureSpoolManifest& manifest);
  // One log line naming the capture that keeps the recording `file` names.
  static void logKeeper(const CaptureSpoolManifestFile& file, const CaptureSpoolKeepers& keepers);
  // The audio is on the service and recorded on its meeting: only its transcription is left.
  static bool audioStored(const CaptureSpoolManifest& manifest);
  // Drops the manifests marked in `gone` (by index) from the reading.
  static void dropFrom(CaptureSpoolReading& reading, const std::vector<bool>& gone);
  // Writes the manifest into the file it was read from; a failure is logged.
  void saveManifestFile(const CaptureSpoolManifestFile& file);
  // The card's local file: the manifest's audioFilePath while the spool holds a usable recording of
  // it, else none.
  std::optional<std::string> localCopyShown(const CaptureSpoolManifest& manifest);
  void completeTranscribedManifest(CaptureSpoolManifestFile& file);
  // The audio is stored and on its meeting: the manifest says so before transcription is asked for.
  void recordStoredAudio(const UUID& manifestID, const MeetingUploader::Result& stored);
  // A Retry of a recording whose audio the service already holds: transcription only, with or
  // without its local copy.
  void resumeTranscriptionOfStoredAudio(CaptureSpoolManifest manifest);
  // Removes the capture's manifest with its recording.
  void retireDiscardedManifest(const std::optional<UUID>& manifestID);
  // Saves the manifest as a discarded capture into `file` (the file of its id when none), then
  // removes that file with the recording it names (none when audioFilePath is unset).
  void discardManifest(CaptureSpoolManifest manifest,
                       const std::optional<std::filesystem::path>& file);
  CaptureFlow foregroundFlow() const;
  bool isForeground(const CaptureFlow& flow) const;
  // A native capture runs or starts, or the page records: no upload may take over the screen.
  bool captureIsLive() const;
  // `unsent`: why nothing may be sent, the upload failing with it at once.
  Task<void> uploadTask(std::filesystem::path url, double duration, CaptureFlow flow,
                        std::optional<std::string> unsent);
  Task<void> retryTranscriptionTask(std::string meetingID,
                                    std::optional<std::filesystem::path> localCopy,
                                    CaptureFlow flow);
  MeetingUploader uploader(std::string accessToken) const;
  void failUploadForSignIn(const CaptureFlow& flow,
                           const std::optional<std::filesystem::path>& localCopy);
  // The screen shows this flow's upload record.
  bool showsUploadOf(const CaptureFlow& flow) const;
  // A flow no longer in front whose upload the screen still shows, once it ended: its failure is
  // shown, anything else takes the upload off the screen.
  void settleUploadDisplay(const CaptureFlow& flow);
  void releaseUploadDisplay(const CaptureFlow& flow);
  void changeUploadsPending(int delta);
  void setUploadFailing(bool failing);
  void openMeetingPage(const std::string& meetingID);
  // The quit rules from the top; `uploadsSettled`: the uploads question needs no (further) asking.
  appkit::NSApplicationTerminateReply applyQuitRules(bool uploadsSettled);
  // Stops the native capture at once and keeps its file, saying where it is when it has audio.
  void stopNativeCaptureForQuit();
  // A recording stopped for a quit that was then refused: failed beside its file, on the card.
  void offerRecordingStoppedForQuit(const UUID& manifestID);

  // Shared with every other running instance for the life of the process.
  std::optional<SpoolLock> spoolLock_;
  std::vector<FinishingCapture> finishingCaptures_;
  // One entry per running upload or transcription retry of a manifest.
  std::multiset<UUID> uploadsInFlight_;
  std::optional<CaptureSpoolManifest> activeManifest_;
  // Filled by the launch scan; a later listing decodes only the manifests changed since.
  CaptureSpoolManifestCache storedManifestCache_;
  std::optional<MeetingUploader::CapturePreparation> activePreparation_;
  std::shared_ptr<CaptureSession> capture_;
  bool captureStartInFlight_ = false;
  // What ends a capture, asked for while a start was in flight.
  enum class EndRequest { stopAndUpload, stopAndKeep, discard };
  std::optional<EndRequest> endRequestedDuringStart_;
  // Set by the start that hands its draft over; the start then tells the page before it ends.
  std::optional<HandOff> pendingHandOff_;
  bool audioStreamingRequested_ = false;
  std::unique_ptr<RepeatingTimer> levelPump_;
  std::uint64_t accountEpoch_ = 0;
  bool accountPresent_ = false;
  WebPageEvents pageEvents_;
  std::shared_ptr<UploadRecapCardController> uploadRecapController_;
  std::shared_ptr<appkit::NSPanel> uploadRecapPanel_;
  // ----- end of the capture road -----

 private:
  // Launch steps: the web windows, the status item, the panels and notifications, the upload card,
  // and the hooks that reach back here.
  void makeWebWindows();
  void makeStatusItem();
  StatusItemController::Callbacks statusItemCallbacks();
  void makePanels();
  void setUpNotifications();
  void makeUploadCard();
  void wireWebHooks();
  // Rendering steps on the status item and the coming-up popover.
  void renderStatusItem(Date now);
  void renderComingUp(Date now);
  // Resolves and renders the popover's content for the moment of the last render.
  void presentComingUp();
  // preMeetingCardInput with an empty list of events.
  MacPreMeetingCardInput preMeetingCardInputWithoutEvents() const;
  // A key counts as present when the defaults hold any object for it.
  bool readFlag(std::string_view key, bool absent) const;
  void startRecordingClockIfNeeded();
  void tickRecordingClock();
  Task<void> refreshDictationConfigTask(std::shared_ptr<DictationPort> controller);
  void setDictationNeedsAccess(bool enabled);
  void startUpcomingRefresh();
  // ----- upcoming, page and briefs -----
  struct PageRequestVisitor;
  Task<void> openNotificationSettingsTask();
  // The page that recorded its microphone is gone (its session ended, or another document took
  // its place in the main window): its recording ends as when the page reports the end of it.
  // Nothing is sent to the page; there is none left to hear it.
  void endPageRecording();
  // The session-gone steps: the page's recording ends with it, the account holder signs out, then
  // the signed-out state.
  void endSession();
  void showSignedOut();
  // Work that awaited may write only while the account it began with is still signed in.
  bool accountUnchanged(std::uint64_t epoch) const;
  void assignUpcomingError();
  // The "signed-out" snapshot in one assignment.
  void assignSignedOutSnapshot();
  // The same, with the previous account's shares and briefs forgotten.
  void assignSignedOutUpcoming();
  Task<void> openCalendarDraft(MacUpcomingEvent event);
  void closePopover(bool markClosed);
  static std::vector<MacUpcomingEvent> sortedByStart(std::vector<MacUpcomingEvent> events);
  void assignNotificationPermission(MacPermissionStatus status);
  Task<void> scheduleBriefNotification(MacPreMeetingBriefNotificationPlan plan,
                                       std::string eventID);
  Task<void> answerNotificationResponse(std::string identifier, std::string actionIdentifier,
                                        std::optional<std::string> eventIDHint,
                                        std::function<void()> completionHandler);
  void terminateForRelaunch();
  void refreshSystemAudioPermission();

  MainLoop& loop_;
  const Dependencies dependencies_;
  const UserDefaultsMacSettingsStore localSettingsStore_;
  const PreMeetingBriefNotificationService notificationService_;

  std::optional<AppConfig> config_;
  std::shared_ptr<AuthController> auth_;
  std::shared_ptr<StatusItemController> status_;
  std::shared_ptr<WebWindowController> windowController_;
  std::map<std::string, std::shared_ptr<WebWindowController>> surfaceWindows_;
  std::shared_ptr<WebBridge> bridge_;
  std::unique_ptr<updater::SPUStandardUpdaterController> updaterController_;
  std::shared_ptr<ComingUpPopoverController> comingUpController_;
  // The moment the last render gave the popover; its content is resolved for it when it opens.
  std::optional<Date> comingUpRenderedAt_;
  std::shared_ptr<PreMeetingBriefController> preMeetingBriefController_;
  std::shared_ptr<PreMeetingCardController> preMeetingCardController_;
  // Never made in this build; rendering only orders its panel out when there is one.
  std::shared_ptr<RecordingHUDController> recordingHUDController_;
  std::set<std::string> dismissedCardEventIDs_;
  std::unique_ptr<RepeatingTimer> preMeetingCardTimer_;
  std::shared_ptr<DictationPort> dictationController_;
  std::shared_ptr<DictationPillController> dictationPill_;
  std::optional<MacDictationConfig> cachedDictationConfig_;
  bool askedForDictationAccess_ = false;
  bool relaunchAfterQuit_ = false;
  std::unique_ptr<RepeatingTimer> upcomingRefreshTimer_;
  std::unique_ptr<RepeatingTimer> recordingClockTimer_;
  MacPreferencesSnapshot serverPreferences_;
  std::vector<MacRecentShare> recentShares_;
  BriefInputs briefInputsByEventID_;
  std::set<std::string> scheduledBriefNotificationIDs_;
  std::map<std::string, std::string> briefNotificationEventIDsByIdentifier_;
  bool browserMicrophoneRecording_ = false;
  MacPermissionStatus systemAudioPermission_ = MacPermissionStatus::unknown;
  MacCaptureState captureState_ = initialCaptureState();
};

}  // namespace quorvane
