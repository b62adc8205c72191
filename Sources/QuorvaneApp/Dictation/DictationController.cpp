/*
 * Drives push-to-talk dictation: hotkey callbacks, timers, microphone levels and speech-session
 * events become Signals fed to the DictationState reducer, and each Effect it returns is carried
 * out here before the state is published as a pill presentation. A press re-reads permissions,
 * snapshots the focused target and starts its timers; the reducer decides when to open the
 * session, commit and insert. The current session sits in a locked box shared with the audio chunk
 * callback, tagged by an identity so callbacks from an ended take are dropped on the main loop.
 * Usage counters persist in user defaults at each change.
 */
#include "QuorvaneApp/Dictation/DictationController.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iterator>
#include <sstream>
#include <variant>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Dispatch/OneShotTimer.hpp"
#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"

namespace quorvane {
namespace {

using Effect = DictationState::Effect;
using Signal = DictationState::Signal;
using PhaseKind = DictationState::Phase::Kind;
using InsertionKind = DictationState::InsertionResult::Kind;

constexpr const char* kNotTrustedLine =
    "dictation NOT armed: macOS has not granted Accessibility to this binary. If it was just "
    "granted in System Settings, quit and reopen Quorvane — the trust decision is cached per "
    "process and does not update in place.";
// Diagnostics labels are padded with spaces to this many columns; a longer label is kept whole.
constexpr std::size_t kDiagnosticsLabelWidth = 23;

// Each line goes both to the general log and to the dictation diagnostic log.
void log(const std::string& line) {
  Log::write(line);
  DictationDiagnosticLog::write(line);
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// Transcripts are logged only as their length in graphemes, never their words.
std::string characters(const std::string& text) {
  return std::to_string(Text::graphemeCount(text)) + " chars";
}

const char* failureName(TextInserter::SnapshotFailure failure) {
  switch (failure) {
    case TextInserter::SnapshotFailure::timedOutOrUnavailable:
      return "timedOutOrUnavailable";
    case TextInserter::SnapshotFailure::notTrusted:
      return "notTrusted";
  }
  // Reached only for a value outside the enumerators, which logs as an empty name.
  return "";
}

// The integer under `key`, or 0 when it is absent or of another kind.
int integerIn(const PropertyListValue::Dictionary& dictionary, std::string_view key) {
  const auto found = dictionary.find(key);
  if (found == dictionary.end()) return 0;
  const std::int64_t* value = found->second.get<std::int64_t>();
  // A value stored as another kind reads as 0, so a damaged entry resets that one counter instead
  // of failing the load.
  return value ? static_cast<int>(*value) : 0;
}

// The strings under "days", or none when the value is not an array of strings.
std::set<std::string> daysIn(const PropertyListValue::Dictionary& dictionary) {
  const auto found = dictionary.find("days");
  if (found == dictionary.end()) return {};
  const PropertyListValue::Array* array = found->second.get<PropertyListValue::Array>();
  if (!array) return {};
  std::set<std::string> days;
  for (const PropertyListValue& value : *array) {
    const std::string* day = value.get<std::string>();
    // One non-string element empties the whole result, not just that element: an array of a string
    // and a number yields no days.
    if (!day) return {};
    days.insert(*day);
  }
  return days;
}

}  // namespace

std::shared_ptr<DictationController> DictationController::create(
    MainLoop& loop, std::shared_ptr<DictationAudioSource> audio,
    RedariDictationSession::ConfigProvider configProvider, std::shared_ptr<UserDefaults> defaults) {
  return create(loop, std::move(audio), std::move(configProvider), std::move(defaults),
                Dependencies{});
}

std::shared_ptr<DictationController> DictationController::create(
    MainLoop& loop, std::shared_ptr<DictationAudioSource> audio,
    RedariDictationSession::ConfigProvider configProvider, std::shared_ptr<UserDefaults> defaults,
    Dependencies dependencies) {
  // make_shared gives the controller the shared ownership that weak_from_this, used by every timer
  // and callback below, depends on.
  return std::make_shared<DictationController>(PrivateTag{}, loop, std::move(audio),
                                               std::move(configProvider), std::move(defaults),
                                               std::move(dependencies));
}

namespace {
// Clock, trust and secure-input checks are overwritten from the controller's own dependencies, so
// the inserter consults the same ones as the controller whatever all.inserter held.
TextInserter::Dependencies inserterDependencies(const DictationController::Dependencies& all) {
  TextInserter::Dependencies inserter = all.inserter;
  inserter.clock = all.clock;
  inserter.trust = all.trust;
  inserter.secureInput = all.secureInput;
  return inserter;
}
}  // namespace

DictationController::DictationController(PrivateTag, MainLoop& loop,
                                         std::shared_ptr<DictationAudioSource> audio,
                                         RedariDictationSession::ConfigProvider configProvider,
                                         std::shared_ptr<UserDefaults> defaults,
                                         Dependencies dependencies)
    : loop_(loop),
      dependencies_(std::move(dependencies)),
      inserter_(loop, inserterDependencies(dependencies_)),
      audio_(std::move(audio)),
      provideConfig_(std::move(configProvider)),
      defaults_(std::move(defaults)) {
  // Loaded before anything can count, so a first press adds to the stored totals instead of saving
  // fresh zeros over them.
  loadCounters();
}

// Releasing the controller releases its parts; it disarms, stops and closes nothing itself beyond
// what their own destructors do.
DictationController::~DictationController() = default;

// ----- coordinator entry points ------------------------------------------------------------------

void DictationController::setEnabled(bool enabled) {
  // armed reports the hotkey as it stood before this call.
  log(std::string("dictation enabled=") + boolText(enabled) +
      ", accessibility=" + boolText(dependencies_.trust->isProcessTrusted()) + ", " +
      "armed=" + boolText(hotkey_ != nullptr));
  // The state learns of the change first, so armIfPossible below already sees isEnabled updated.
  feed(Signal::setEnabled(enabled));
  if (enabled) {
    armIfPossible();
    return;
  }
  // Disabling disarms and drops the hotkey; a later enable builds a fresh one.
  if (hotkey_) {
    hotkey_->disarm();
    hotkey_.reset();
  }
}

void DictationController::refreshPermissions() {
  // Accessibility, secure input and microphone access are each read from the system and fed as
  // separate signals.
  feed(Signal::setAccessibilityTrusted(dependencies_.trust->isProcessTrusted()));
  feed(Signal::setSecureInputActive(dependencies_.secureInput->isSecureEventInputEnabled()));
  const avfaudio::AVAuthorizationStatus microphone = dependencies_.microphoneAuthorization();
  // Not yet asked is not a refusal: starting the microphone asks.
  feed(Signal::setMicrophoneAuthorized(microphone != avfaudio::AVAuthorizationStatus::denied &&
                                       microphone != avfaudio::AVAuthorizationStatus::restricted));
  // A trust grant noticed here arms the hotkey without another setEnabled call.
  armIfPossible();
}

void DictationController::setMeetingCapturing(bool capturing) {
  if (!capturing) {
    // Leaving capture resets the once-per-meeting notice, so the next meeting's first take shows
    // it again.
    saidMeetingNoticeThisCapture_ = false;
    noticeTake_.reset();
  }
  // The coordinator calls this on every render (at least once a second while recording); only a
  // change is news, or a settled outcome would be spoken again and never hide.
  if (capturing == state_.meetingCapturing()) return;
  feed(Signal::setMeetingCapturing(capturing));
}

// ----- signals -----------------------------------------------------------------------------------

void DictationController::feed(const Signal& signal) {
  // Read before reduce so the commit wait is armed only on entering finalising, not on every later
  // signal while there.
  const bool wasFinalising = state_.phase().kind == PhaseKind::finalising;
  for (const Effect& effect : state_.reduce(signal)) perform(effect);
  // A release before the socket opened sends no commit; the wait for the final text is bounded
  // all the same, so a socket that never opens cannot hold the take for ever.
  if (!wasFinalising && state_.phase().kind == PhaseKind::finalising) armCommitTimer();
  // Every signal ends in one publish, after all its effects ran.
  publish();
}

void DictationController::armIfPossible() {
  // Already armed or disabled: returning here makes repeated calls from refreshPermissions and
  // setEnabled harmless.
  if (hotkey_ || !state_.isEnabled()) return;
  if (!DictationHotkey::isTrusted(*dependencies_.trust)) {
    log(kNotTrustedLine);
    return;
  }
  // The callbacks hold only a weak pointer, so the hotkey never keeps a released controller alive
  // and its events are dropped after it is gone.
  const std::weak_ptr<DictationController> weak = weak_from_this();
  DictationHotkey::Callbacks callbacks{.onPress =
                                           [weak] {
                                             if (auto self = weak.lock()) self->beginPress();
                                           },
                                       .onRelease =
                                           [weak] {
                                             if (auto self = weak.lock()) self->endPress();
                                           },
                                       .onAbort =
                                           [weak] {
                                             if (auto self = weak.lock())
                                               self->feed(Signal::escapePressed());
                                           },
                                       .onTapRecovered =
                                           [weak] {
                                             if (auto self = weak.lock()) {
                                               // Each recovery of the event tap is counted and
                                               // persisted at once.
                                               ++self->counters_.tapRecoveries;
                                               self->saveCounters();
                                             }
                                           },
                                       .onLatchModeRequired = [](bool) {}};
  auto hotkey = std::make_unique<DictationHotkey>(
      std::move(callbacks), DictationHotkey::Dependencies{dependencies_.taps, dependencies_.trust,
                                                          dependencies_.preferences});
  // The hotkey is kept only when arm succeeds; a failed one is destroyed when this call returns,
  // after its reason is logged.
  if (hotkey->arm()) {
    hotkey_ = std::move(hotkey);
    return;
  }
  log("dictation NOT armed: " + hotkey->armFailure().value_or("unknown reason"));
}

void DictationController::beginPress() {
  // Read again at each press: a password field focused since the last refresh must block the take
  // before any speech leaves the machine.
  feed(Signal::setSecureInputActive(dependencies_.secureInput->isSecureEventInputEnabled()));
  // Trust is read again too, so a revocation since the last refresh reaches this key-down.
  feed(Signal::setAccessibilityTrusted(dependencies_.trust->isProcessTrusted()));
  // One timestamp serves both heldFor in publish and the keyDown signal, so they agree.
  const double t = dependencies_.clock->now().timeIntervalSinceReferenceDate();
  pressStart_ = t;
  // Read once per press, not at every publish: the level pump publishes ten times a second while
  // the key is held, and the device lookup would be most of each publish's cost.
  microphoneName_ = currentInputName();
  feed(Signal::keyDown(t));
  // When keyDown did not leave the state mid-press, no counters, snapshot or timers start for this
  // press.
  if (!state_.isMidPress()) return;
  ++counters_.presses;
  // activeDays is a set, so several presses on one day count that day once.
  counters_.activeDays.insert(today());
  saveCounters();
  // The snapshot runs on a later turn of the loop, after this press has published; snapshotTarget
  // checks again that the key is still held.
  loop_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->snapshotTarget();
  });
  // Each timer fires through a weak pointer; the cap-warning timer only pumps a level, so the
  // reducer gets a frame at that moment.
  floorTimer_ = after(DictationState::pressFloor,
                      [](DictationController& self) { self.feed(Signal::floorReached()); });
  capWarningTimer_ =
      after(DictationState::capWarning, [](DictationController& self) { self.pumpLevel(); });
  capTimer_ = after(DictationState::sessionCap,
                    [](DictationController& self) { self.feed(Signal::capReached()); });
  // Samples the microphone peak every kLevelInterval; pumpLevel stops feeding once the take is no
  // longer mid-press.
  levelTimer_ = std::make_unique<RepeatingTimer>(loop_, dependencies_.clock, kLevelInterval,
                                                 [weak = weak_from_this()] {
                                                   if (auto self = weak.lock()) self->pumpLevel();
                                                 });
}

void DictationController::snapshotTarget() {
  // Posted from beginPress, so the key may already be released; then no snapshot is taken.
  if (!state_.isMidPress()) return;
  TextInserter::Snapshot snapshot = inserter_.snapshotTarget();
  // A failed snapshot ends the take through targetUnavailable rather than leaving it without
  // anywhere to write.
  if (const auto* failure = std::get_if<TextInserter::SnapshotFailure>(&snapshot)) {
    log(std::string("target snapshot FAILED (") + failureName(*failure) + ") — refusing to arm");
    feed(Signal::targetUnavailable());
    return;
  }
  target_ = std::get<TextInserter::Target>(std::move(snapshot));
  // A target without an element is still kept: insertion then has only the pasteboard.
  if (target_->elementUnavailableBecause) {
    log("target: no AX element (" + *target_->elementUnavailableBecause + "); pasteboard only");
  }
  feed(Signal::targetResolved());
}

void DictationController::pumpLevel() {
  if (!state_.isMidPress()) return;
  const double t = dependencies_.clock->now().timeIntervalSinceReferenceDate();
  // Each frame pairs the source's current peak with the clock time it was read at.
  feed(Signal::audioFrame(audio_->peak(), t));
}

void DictationController::endPress() {
  feed(Signal::keyUp(dependencies_.clock->now().timeIntervalSinceReferenceDate()));
}

// ----- effects -----------------------------------------------------------------------------------

void DictationController::perform(const Effect& effect) {
  // The phase logged is the one after the reduction that produced this effect, or after any
  // signals earlier effects fed.
  log("effect: " + describe(effect) + "  phase=" + state_.phase().description());
  switch (effect.kind) {
    case Effect::Kind::insert:
      performInsert(effect.text);
      return;
    case Effect::Kind::storeInHistory:
      // Newest first; past kHistoryLimit the oldest entry is dropped, so at most kHistoryLimit
      // remain.
      history_.insert(history_.begin(), HistoryEntry{effect.text, effect.incomplete});
      if (history_.size() > kHistoryLimit) history_.pop_back();
      return;
    case Effect::Kind::announce:
      announce(effect.text);
      return;
    case Effect::Kind::startMicrophone:
      startMicrophone();
      return;
    case Effect::Kind::stopMicrophone:
      // The chunk callback is cleared before stopping, so a chunk delivered after this reaches no
      // session.
      audio_->setOnChunk({});
      audio_->stop();
      // Only the press timers stop with the microphone; the commit and dwell timers keep running.
      invalidateTimers();
      return;
    case Effect::Kind::mintTokenAndOpenSocket:
      openSession();
      return;
    case Effect::Kind::sendCommit:
      sendCommit();
      return;
    case Effect::Kind::closeSocket:
      closeSession();
      return;
    case Effect::Kind::openAccessibilityPane:
      (void)DictationHotkey::openAccessibilityPane(*dependencies_.workspace);
      return;
    case Effect::Kind::openMicrophonePane:
      // A URL string that does not parse opens nothing.
      if (const std::optional<URL> pane = URL::fromString(kMicrophonePaneURL)) {
        (void)dependencies_.workspace->open(*pane);
      }
      return;
    case Effect::Kind::countAccidentalTap:
      ++counters_.accidentalTaps;
      saveCounters();
      return;
  }
}

void DictationController::performInsert(const std::string& text) {
  // The final text is in hand: the take's session has nothing more to give, and left open it would
  // receive the next press's first audio and could report into the next take.
  closeSession();
  // No target means the snapshot never succeeded; the reducer gets a failure instead of text typed
  // blindly.
  if (!target_) {
    feed(Signal::insertionResult(DictationState::InsertionResult::failed("no target")));
    return;
  }
  const DictationState::InsertionResult result = inserter_.insert(text, *target_);
  // Writes and refusals are counted; failed, unmeasurable and no-op results change no counter,
  // though the counters are still saved.
  switch (result.kind) {
    case InsertionKind::wroteViaAccessibility:
      ++counters_.insertedViaAccessibility;
      break;
    case InsertionKind::wroteViaPasteboard:
      ++counters_.insertedViaPasteboard;
      break;
    case InsertionKind::refusedSecureField:
    case InsertionKind::refusedNotEditable:
      ++counters_.refusals;
      break;
    case InsertionKind::failed:
    case InsertionKind::unmeasurable:
    case InsertionKind::noOp:
      break;
  }
  saveCounters();
  log("insertion result: " + result.description());
  // The reducer gets the result only after the counters are stored and the result logged.
  feed(Signal::insertionResult(result));
}

void DictationController::startMicrophone() {
  // The callback captures the box, not the controller, and copies the session out under its lock
  // because openSession and closeSession swap it; chunks with no session in the box are dropped.
  audio_->setOnChunk([box = sessionBox_](std::vector<std::uint8_t> chunk) {
    std::shared_ptr<RedariDictationSession> session;
    {
      const std::lock_guard lock(box->lock);
      session = box->stored;
    }
    if (session) session->send(Data(std::move(chunk)));
  });
  try {
    audio_->start();
  } catch (const std::exception& error) {
    // No signal: the take goes on without audio and ends through its ordinary paths.
    log(std::string("microphone FAILED to start: ") + error.what());
    return;
  }
  // Only a DedicatedEngineAudioSource reports its input; other sources log nothing here.
  const auto* engine = dynamic_cast<const DedicatedEngineAudioSource*>(audio_.get());
  if (engine && engine->inputDescription()) {
    log("microphone input: " + *engine->inputDescription());
  }
}

void DictationController::openSession() {
  // Counted before opening, so a session that then fails still counts.
  ++counters_.sessions;
  saveCounters();
  // A session still in the slot belongs to an earlier take: it is closed, not just dropped.
  closeSession();
  // Each session gets a new identity; closeSession writes 0 for an empty slot.
  const std::uint64_t identity = nextSessionIdentity_++;
  auto session = std::make_shared<RedariDictationSession>(
      sessionCallbacks(identity), provideConfig_, dependencies_.urlSession, loop_.executor());
  {
    // Session and identity are stored under one lock, so isCurrentSession never sees one without
    // the other.
    const std::lock_guard lock(sessionBox_->lock);
    sessionBox_->stored = session;
    sessionBox_->identity = identity;
  }
  // Started only once it fills the slot, so its first callbacks pass isCurrentSession.
  session->start();
}

void DictationController::sendCommit() {
  // Copied out under the lock and used outside it, so commit never runs with the lock held.
  std::shared_ptr<RedariDictationSession> session;
  {
    const std::lock_guard lock(sessionBox_->lock);
    session = sessionBox_->stored;
  }
  if (session) session->commit();
  // Counted from the commit itself, so a late release is neither cut short nor left waiting.
  armCommitTimer();
}

void DictationController::closeSession() {
  std::shared_ptr<RedariDictationSession> session;
  {
    const std::lock_guard lock(sessionBox_->lock);
    session = sessionBox_->stored;
  }
  // close runs outside the lock; clearing the slot afterwards makes every still-posted callback of
  // that session fail isCurrentSession.
  if (session) session->close();
  const std::lock_guard lock(sessionBox_->lock);
  sessionBox_->stored.reset();
  sessionBox_->identity = 0;
}

bool DictationController::isCurrentSession(std::uint64_t identity) {
  // Compared under the same lock openSession and closeSession take to change the identity.
  const std::lock_guard lock(sessionBox_->lock);
  return sessionBox_->identity == identity;
}

// Each callback hops to the main loop; one from a session that is no longer in the slot belongs to
// a take that has ended and is dropped there. The session never holds the controller.
RedariDictationSession::Callbacks DictationController::sessionCallbacks(std::uint64_t identity) {
  MainLoop* loop = &loop_;
  const std::weak_ptr<DictationController> weak = weak_from_this();
  // Checked inside each posted task on the main loop, not when the session fires the callback, so
  // a take that ended in between is still caught.
  const auto current = [weak, identity]() -> std::shared_ptr<DictationController> {
    auto self = weak.lock();
    return self && self->isCurrentSession(identity) ? self : nullptr;
  };
  return {
      .onOpen =
          [loop, current] {
            loop->post([current] {
              // Logged before the check, so even a stale session's opening shows in the log.
              log("socket opened");
              if (auto self = current()) self->socketOpened();
            });
          },
      .onPartial =
          [loop, current](std::string text) {
            loop->post([current, text = std::move(text)] {
              if (auto self = current()) self->feed(Signal::partial(text));
            });
          },
      .onCommitted =
          [loop, current](std::string text) {
            loop->post([current, text = std::move(text)] {
              // Logged before the check, by length only, for stale sessions as well.
              log("committed transcript: " + characters(text));
              if (auto self = current()) self->sessionCommitted(text);
            });
          },
      .onFailure =
          [loop, current](std::optional<std::string> type, std::optional<std::string> detail) {
            loop->post([current, type = std::move(type), detail = std::move(detail)] {
              // Both come from the server: one bounded, escaped line.
              log("socket FAILED type=" +
                  (type ? DictationDiagnosticLog::serverText(*type) : std::string("nil")) +
                  " detail=" + (detail ? DictationDiagnosticLog::serverText(*detail) : ""));
              // The reducer gets the raw type and detail; only the log line is escaped and
              // bounded.
              if (auto self = current()) self->feed(Signal::socketFailed(type, detail));
            });
          },
      .onTruncatedStart = {},
  };
}

void DictationController::socketOpened() {
  // The commit wait is armed at opening too, so a socket that opens but never delivers final text
  // still times out.
  feed(Signal::socketOpened());
  armCommitTimer();
}

void DictationController::sessionCommitted(std::string text) {
  // The text would be typed where the focus was at the press; if the person moved on since, it is
  // kept in the history instead of landing in another field or application.
  if (state_.phase().kind == PhaseKind::finalising && focusMovedSinceSnapshot()) {
    feed(Signal::focusChanged());
  }
  feed(Signal::committed(std::move(text)));
}

bool DictationController::focusMovedSinceSnapshot() {
  // Without a saved target there is nothing to compare, so focus counts as unmoved.
  if (!target_) return false;
  const TextInserter::Snapshot now = inserter_.snapshotTarget();
  const auto* focused = std::get_if<TextInserter::Target>(&now);
  // A failed fresh snapshot, another process or another element each count as moved.
  return !focused || focused->processIdentifier != target_->processIdentifier ||
         focused->element != target_->element;
}

void DictationController::armCommitTimer() {
  // A re-armed wait supersedes the earlier one by its number; the earlier timer is left to run out
  // rather than cancelled mid-wait, and is dropped once spent.
  const std::uint64_t armed = ++commitTimerNumber_;
  // Timers that already ran out are pruned at each arming, so the list holds only those still
  // waiting.
  std::erase_if(spentCommitTimers_, [](const auto& timer) { return !timer->isValid(); });
  // The earlier timer is moved aside, not destroyed, so it stays alive until it runs out.
  if (commitTimer_) spentCommitTimers_.push_back(std::move(commitTimer_));
  commitTimer_ = after(kCommitTimeout, [armed](DictationController& self) {
    if (armed == self.commitTimerNumber_) self.feed(Signal::commitTimedOut());
  });
}

void DictationController::invalidateTimers() {
  // The commit and dwell timers are not in this list.
  for (std::unique_ptr<OneShotTimer>* slot : {&floorTimer_, &capTimer_, &capWarningTimer_}) {
    if (*slot) (*slot)->invalidate();
  }
  if (levelTimer_) levelTimer_->invalidate();
}

std::unique_ptr<OneShotTimer> DictationController::after(
    double seconds, std::function<void(DictationController&)> action) {
  // Each one-shot action runs through a weak pointer and takes the controller by reference, so no
  // timer keeps it alive.
  return std::make_unique<OneShotTimer>(loop_, dependencies_.clock, seconds,
                                        [weak = weak_from_this(), action = std::move(action)] {
                                          if (auto self = weak.lock()) action(*self);
                                        });
}

// ----- presentation ------------------------------------------------------------------------------

void DictationController::publish() {
  // Read once, so heldFor reflects this publish.
  const double now = dependencies_.clock->now().timeIntervalSinceReferenceDate();
  // The notice stays for the whole take that first showed it, then never again this meeting.
  if (noticeTake_ && *noticeTake_ != state_.generation()) {
    saidMeetingNoticeThisCapture_ = true;
    noticeTake_.reset();
  }
  DictationPillPresentation::Snapshot snapshot;
  snapshot.phase = state_.phase();
  snapshot.partial = state_.partial();
  snapshot.warning = state_.warning();
  snapshot.meetingCapturing = state_.meetingCapturing();
  // Stays true through the notice's whole take, since saidMeetingNoticeThisCapture_ is set only
  // once the generation moves on.
  snapshot.isFirstDictationOfMeeting = state_.meetingCapturing() && !saidMeetingNoticeThisCapture_;
  snapshot.microphoneName = microphoneName_;
  snapshot.level = static_cast<double>(audio_->peak());
  // Clamped at 0 when the clock reads earlier than the press.
  snapshot.heldFor = std::max(0.0, now - pressStart_);
  snapshot.reduceMotion = dependencies_.workspace->accessibilityDisplayShouldReduceMotion();
  const DictationPillPresentation presentation = DictationPillPresentation::resolve(snapshot);

  // Records the generation of the first publish that shows the notice.
  if (presentation.recordingNotice && !noticeTake_) noticeTake_ = state_.generation();
  if (presentation.announcement) {
    // Keyed by generation and text, so repeated publishes speak an announcement once per take, and
    // the same text in a later take is spoken again.
    auto key = std::make_pair(state_.generation(), *presentation.announcement);
    if (lastAnnouncement_ != key) {
      announce(key.second);
      lastAnnouncement_ = std::move(key);
    }
  }
  // The observer gets the presentation before the dwell below is settled.
  if (onPresentation) onPresentation(presentation);

  const bool settled = state_.phase().kind == PhaseKind::settled;
  // An unchanged outcome keeps the dwell it is already running, or it would never hide.
  const bool keepDwell =
      settled && dwellTimer_ && dwellTimer_->isValid() && lastPresentation_ == presentation;
  lastPresentation_ = presentation;
  if (keepDwell) return;
  // Any other change cancels the running dwell; a new one starts only for a settled phase whose
  // presentation asks for one.
  if (dwellTimer_) dwellTimer_->invalidate();
  dwellTimer_.reset();
  if (!settled || !presentation.dwell) return;
  // When the dwell runs out, a phase still settled is acknowledged and published again; if a new
  // take began meanwhile, it does nothing.
  dwellTimer_ = after(*presentation.dwell, [](DictationController& self) {
    if (self.state_.phase().kind != PhaseKind::settled) return;
    self.state_.acknowledge();
    self.publish();
  });
}

void DictationController::announce(const std::string& text) {
  // Empty text posts no announcement.
  if (text.empty()) return;
  dependencies_.announcer->postAnnouncement(text, input::NSAccessibilityPriorityLevel::high);
}

std::string DictationController::currentInputName() const {
  // No default input, or a UID no listed device carries, falls back to the generic wording.
  const std::optional<std::string> uid = dependencies_.defaultInputUID();
  if (!uid) return "the microphone";
  for (const AudioInputDevice& device : dependencies_.inputDevices()) {
    if (device.uid == *uid) return device.name;
  }
  return "the microphone";
}

std::string DictationController::describe(const Effect& effect) {
  // Feeds only the effect log in perform: transcripts appear as grapheme counts, while
  // announcement text is logged in full.
  switch (effect.kind) {
    case Effect::Kind::insert:
      return "insert(" + characters(effect.text) + ")";
    case Effect::Kind::storeInHistory:
      return "storeInHistory(" + characters(effect.text) +
             ", incomplete: " + boolText(effect.incomplete) + ")";
    case Effect::Kind::announce:
      return "announce(" + effect.text + ")";
    case Effect::Kind::startMicrophone:
      return "startMicrophone";
    case Effect::Kind::stopMicrophone:
      return "stopMicrophone";
    case Effect::Kind::mintTokenAndOpenSocket:
      return "mintTokenAndOpenSocket";
    case Effect::Kind::sendCommit:
      return "sendCommit";
    case Effect::Kind::closeSocket:
      return "closeSocket";
    case Effect::Kind::openAccessibilityPane:
      return "openAccessibilityPane";
    case Effect::Kind::openMicrophonePane:
      return "openMicrophonePane";
    case Effect::Kind::countAccidentalTap:
      return "countAccidentalTap";
  }
  return "";
}

// ----- counters ----------------------------------------------------------------------------------

// Gregorian calendar fields in the current time zone, whatever calendar the person uses.
std::string DictationController::today() const {
  // localtime_r fills the caller's fields rather than a shared static buffer.
  const auto seconds = static_cast<std::time_t>(dependencies_.clock->now().timeIntervalSince1970());
  std::tm fields{};
  localtime_r(&seconds, &fields);
  // Room for any three int fields, so an optimising build can prove nothing is cut.
  std::array<char, 40> text{};
  // Year, month and day zero-padded as YYYY-MM-DD, which sorts as text in date order, so the set's
  // order is chronological.
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday);
  return text.data();
}

void DictationController::loadCounters() {
  const std::optional<PropertyListValue::Dictionary> stored =
      defaults_->dictionaryForKey(kCountersKey);
  // Without a stored dictionary every counter keeps its initial value.
  if (!stored) return;
  counters_.presses = integerIn(*stored, "presses");
  counters_.sessions = integerIn(*stored, "sessions");
  counters_.accidentalTaps = integerIn(*stored, "accidentalTaps");
  // Short keys ax and pb, matching what saveCounters writes.
  counters_.insertedViaAccessibility = integerIn(*stored, "ax");
  counters_.insertedViaPasteboard = integerIn(*stored, "pb");
  counters_.refusals = integerIn(*stored, "refusals");
  counters_.tapRecoveries = integerIn(*stored, "tapRecoveries");
  counters_.activeDays = daysIn(*stored);
}

void DictationController::saveCounters() {
  // The set in memory keeps every date; the stored list only the latest, so it stays bounded.
  const std::size_t skipped = counters_.activeDays.size() > kStoredDaysLimit
                                  ? counters_.activeDays.size() - kStoredDaysLimit
                                  : 0;
  PropertyListValue::Array days;
  // skipped never exceeds the set's size, so advancing by it stays in range; a set iterator steps
  // one element at a time.
  for (auto day = std::next(counters_.activeDays.begin(), static_cast<std::ptrdiff_t>(skipped));
       day != counters_.activeDays.end(); ++day) {
    days.emplace_back(*day);
  }
  // The whole dictionary is rewritten at each save, so every counter is stored together.
  defaults_->set(kCountersKey,
                 PropertyListValue::Dictionary{{"presses", counters_.presses},
                                               {"sessions", counters_.sessions},
                                               {"accidentalTaps", counters_.accidentalTaps},
                                               {"ax", counters_.insertedViaAccessibility},
                                               {"pb", counters_.insertedViaPasteboard},
                                               {"refusals", counters_.refusals},
                                               {"tapRecoveries", counters_.tapRecoveries},
                                               {"days", std::move(days)}});
}

std::string DictationController::diagnostics() const {
  // Each row reads live state at call time; building the report changes nothing.
  const std::pair<const char*, std::string> rows[] = {
      {"accessibility trusted:", boolText(dependencies_.trust->isProcessTrusted())},
      {"secure input active:", boolText(dependencies_.secureInput->isSecureEventInputEnabled())},
      {"sticky keys:", boolText(DictationHotkey::stickyKeysEnabled(*dependencies_.preferences))},
      {"armed:", boolText(isArmed())},
      {"phase:", state_.phase().description()},
      {"input device:", currentInputName()},
      {"presses:", std::to_string(counters_.presses)},
      {"sessions:", std::to_string(counters_.sessions)},
      {"accidental taps:", std::to_string(counters_.accidentalTaps)},
      {"inserted (AX):", std::to_string(counters_.insertedViaAccessibility)},
      {"inserted (clipboard):", std::to_string(counters_.insertedViaPasteboard)},
      {"refusals:", std::to_string(counters_.refusals)},
      {"tap recoveries:", std::to_string(counters_.tapRecoveries)},
      {"active days:", std::to_string(counters_.activeDays.size())},
  };
  std::string report = "Quorvane dictation diagnostics";
  for (const auto& [label, value] : rows) {
    std::string line = label;
    // Example: "armed:" has 6 characters and is padded to 23, so its value starts in the same
    // column as the others.
    line.resize(std::max(line.size(), kDiagnosticsLabelWidth), ' ');
    report += "\n" + line + value;
  }
  return report;
}

}  // namespace quorvane
