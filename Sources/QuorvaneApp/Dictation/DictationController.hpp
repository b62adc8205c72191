// The one object that runs hold-to-talk dictation. It owns the dictation state machine and is the
// only code that feeds it signals: the Right Option hotkey, its own timers, the microphone level,
// the speech-to-text session's callbacks and the text inserter's results. It performs the returned
// effects in order (microphone, one speech-to-text session per take, insertion, history, counters,
// announcements) and after every signal hands one pill presentation to `onPresentation`. Every
// effect and event is logged to the system log and to the dictation log; dictated text never is.
//
// Threads: main actor only, except the microphone's chunk callback, which runs on the drain thread
// and only reads the session slot under SessionBox's lock. Session callbacks hop to the main loop.
// Timers, the target snapshot and callbacks hold the controller weakly and do nothing once it is
// gone. Never throws. Created by the coordinator with create(); kept for the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/AVFAudio/AVCaptureDevice.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/ApplicationServices/AccessibilityTrust.hpp"
#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Foundation/CFPreferences.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Input/AccessibilityAnnouncer.hpp"
#include "Platform/Input/CGEventTaps.hpp"
#include "Platform/Input/SecureEventInput.hpp"
#include "QuorvaneApp/Dictation/DictationHotkey.hpp"
#include "QuorvaneApp/Dictation/DictationPort.hpp"
#include "QuorvaneApp/Dictation/RedariDictationSession.hpp"
#include "QuorvaneApp/Dictation/TextInserter.hpp"
#include "QuorvaneCaptureCore/DictationPillPresentation.hpp"
#include "QuorvaneCaptureCore/DictationState.hpp"
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"
#include "QuorvaneCaptureKit/DictationAudioSource.hpp"

namespace quorvane {

class MainLoop;
class OneShotTimer;
class RepeatingTimer;

class DictationController final : public DictationPort,
                                  public std::enable_shared_from_this<DictationController> {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  static constexpr std::string_view kCountersKey = "quorvane.dictation.counters";
  static constexpr std::size_t kHistoryLimit = 20;
  static constexpr std::size_t kStoredDaysLimit = 90;
  static constexpr double kLevelInterval = 0.1;  // seconds between level frames while held
  static constexpr double kCommitTimeout = 2.0;  // seconds to wait for the final transcript
  static constexpr const char* kMicrophonePaneURL =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

  struct HistoryEntry {
    std::string text;
    bool incomplete = false;  // only what arrived before the take broke off
    bool operator==(const HistoryEntry&) const = default;
  };

  struct Counters {
    int presses = 0;
    int sessions = 0;
    int accidentalTaps = 0;
    int insertedViaAccessibility = 0;
    int insertedViaPasteboard = 0;
    int refusals = 0;
    int tapRecoveries = 0;
    std::set<std::string> activeDays;  // local dates "yyyy-MM-dd"
    bool operator==(const Counters&) const = default;
  };

  // The slot of the current speech-to-text session, shared with the microphone's drain thread.
  // The lock is held only to read or replace the slot, never while calling the session.
  struct SessionBox {
    std::mutex lock;
    std::shared_ptr<RedariDictationSession> stored;  // guarded by lock
    std::uint64_t identity = 0;                      // guarded by lock; 0 when empty
  };

  // The platform services the controller talks to; the defaults are the Linux ones.
  struct Dependencies {
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<URLSession> urlSession = URLSession::shared();
    std::shared_ptr<applicationservices::AccessibilityTrust> trust =
        applicationservices::AccessibilityTrust::standard();
    std::shared_ptr<input::SecureEventInput> secureInput = input::SecureEventInput::standard();
    std::shared_ptr<input::AccessibilityAnnouncer> announcer =
        input::AccessibilityAnnouncer::standard();
    std::shared_ptr<appkit::NSWorkspace> workspace = appkit::NSWorkspace::shared();
    std::shared_ptr<input::CGEventTaps> taps = input::CGEventTaps::standard();
    std::shared_ptr<CFPreferences> preferences = CFPreferences::standard();
    std::function<avfaudio::AVAuthorizationStatus()> microphoneAuthorization =
        avfaudio::AVCaptureDevice::authorizationStatusForAudio;
    std::function<std::vector<AudioInputDevice>()> inputDevices = AudioInputDevices::all;
    std::function<std::optional<std::string>()> defaultInputUID =
        AudioInputDevices::defaultInputUID;
    // Its trust and secure-input members are replaced by the ones above.
    TextInserter::Dependencies inserter;
  };

  // Nothing is armed or started; the counters are loaded from `defaults`. The loop outlives the
  // controller.
  static std::shared_ptr<DictationController> create(
      MainLoop& loop, std::shared_ptr<DictationAudioSource> audio,
      RedariDictationSession::ConfigProvider configProvider,
      std::shared_ptr<UserDefaults> defaults);
  static std::shared_ptr<DictationController> create(
      MainLoop& loop, std::shared_ptr<DictationAudioSource> audio,
      RedariDictationSession::ConfigProvider configProvider, std::shared_ptr<UserDefaults> defaults,
      Dependencies dependencies);
  DictationController(PrivateTag, MainLoop& loop, std::shared_ptr<DictationAudioSource> audio,
                      RedariDictationSession::ConfigProvider configProvider,
                      std::shared_ptr<UserDefaults> defaults, Dependencies dependencies);
  ~DictationController() override;
  DictationController(const DictationController&) = delete;
  DictationController& operator=(const DictationController&) = delete;

  void setEnabled(bool enabled) override;
  void refreshPermissions() override;
  void setMeetingCapturing(bool capturing) override;

  // Receives every new pill presentation, on the main actor.
  std::function<void(const DictationPillPresentation&)> onPresentation;

  const std::vector<HistoryEntry>& history() const { return history_; }
  const Counters& counters() const { return counters_; }
  void clearHistory() { history_.clear(); }
  const DictationState& state() const { return state_; }
  bool isArmed() const { return hotkey_ && hotkey_->isArmed(); }
  // The plain-text report a user can send along with a problem report.
  std::string diagnostics() const;

  // The text after "effect: " in the effect log line.
  static std::string describe(const DictationState::Effect& effect);

 private:
  void feed(const DictationState::Signal& signal);
  void armIfPossible();
  void beginPress();
  void endPress();
  void pumpLevel();
  void snapshotTarget();
  void perform(const DictationState::Effect& effect);
  void performInsert(const std::string& text);
  void startMicrophone();
  void openSession();
  void sendCommit();
  void closeSession();
  void socketOpened();
  void sessionCommitted(std::string text);
  bool focusMovedSinceSnapshot();
  bool isCurrentSession(std::uint64_t identity);
  RedariDictationSession::Callbacks sessionCallbacks(std::uint64_t identity);
  void armCommitTimer();
  void invalidateTimers();
  void publish();
  void announce(const std::string& text);
  std::string currentInputName() const;
  std::string today() const;
  void loadCounters();
  void saveCounters();
  // Schedules a one-shot timer that runs `action` on the controller while it exists.
  std::unique_ptr<OneShotTimer> after(double seconds,
                                      std::function<void(DictationController&)> action);

  MainLoop& loop_;
  const Dependencies dependencies_;
  DictationState state_;
  TextInserter inserter_;
  const std::shared_ptr<DictationAudioSource> audio_;
  const RedariDictationSession::ConfigProvider provideConfig_;
  const std::shared_ptr<UserDefaults> defaults_;
  std::unique_ptr<DictationHotkey> hotkey_;
  const std::shared_ptr<SessionBox> sessionBox_ = std::make_shared<SessionBox>();
  std::optional<TextInserter::Target> target_;
  std::unique_ptr<OneShotTimer> floorTimer_;
  std::unique_ptr<OneShotTimer> capTimer_;
  std::unique_ptr<OneShotTimer> capWarningTimer_;
  std::unique_ptr<OneShotTimer> commitTimer_;
  std::uint64_t commitTimerNumber_ = 0;
  std::vector<std::unique_ptr<OneShotTimer>> spentCommitTimers_;
  std::unique_ptr<RepeatingTimer> levelTimer_;
  std::unique_ptr<OneShotTimer> dwellTimer_;
  double pressStart_ = 0;
  std::string microphoneName_ = "the microphone";  // the default input's, read at each press
  std::vector<HistoryEntry> history_;
  Counters counters_;
  bool saidMeetingNoticeThisCapture_ = false;
  // The take during which the meeting notice first showed; it counts as said once that take ends.
  std::optional<std::uint64_t> noticeTake_;
  // The last (take, text) announced by publish, so a re-render does not speak it again.
  std::optional<std::pair<std::uint64_t, std::string>> lastAnnouncement_;
  std::optional<DictationPillPresentation> lastPresentation_;
  std::uint64_t nextSessionIdentity_ = 1;
};

}  // namespace quorvane
