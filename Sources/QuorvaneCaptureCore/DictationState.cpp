/*
 * Implements the reducer declared in DictationState.hpp. reduce() hands each signal kind to a
 * handler that checks the current phase, updates the per-take fields and returns the effects to
 * perform. A take normally runs arming, then listening once the socket opens, then finalising
 * after release, then inserting once committed text meets a valid target, and ends settled. A
 * settled phase returns to the readiness phases through acknowledge() or a ready key-down.
 * endTakeFields() clears the take and bumps the generation, finish() adds history storage for
 * held-back outcomes, and the description() methods render cases for log lines.
 */
#include "QuorvaneCaptureCore/DictationState.hpp"

#include <utility>

#include "Platform/Foundation/Text.hpp"
#include "QuorvaneCaptureCore/RedariFailure.hpp"

namespace quorvane {
namespace {

using Effect = DictationState::Effect;
using Effects = DictationState::Effects;
using Outcome = DictationState::Outcome;
using Phase = DictationState::Phase;

// User-facing messages carried by Outcome::failed; kNoSoundAnnouncement is the text of the single
// announce effect raised by the no-sound warning.
constexpr const char* kAccessibilityRevoked = "Accessibility access was revoked.";
constexpr const char* kMicrophoneRevoked = "Microphone access was revoked.";
constexpr const char* kNoTarget = "Could not tell which field to type into.";
constexpr const char* kNoSoundAnnouncement = "No sound from the microphone";

// Appends `then` after `first`, so the first effects run first: stopAndClose(finish(heldBack))
// yields stopMicrophone, closeSocket, then storeInHistory.
Effects joined(Effects first, Effects then) {
  first.insert(first.end(), std::make_move_iterator(then.begin()),
               std::make_move_iterator(then.end()));
  return first;
}

// A quoted payload for log lines; texts here are messages, never dictated text.
std::string quoted(const std::string& text) {
  // The message goes through Text::escapingControlCharacters before being wrapped in double
  // quotes.
  return "\"" + Text::escapingControlCharacters(text) + "\"";
}

// The switch has no default; the trailing empty string only covers a value outside the enum.
const char* name(DictationState::Block block) {
  switch (block) {
    case DictationState::Block::accessibilityNotTrusted:
      return "accessibilityNotTrusted";
    case DictationState::Block::secureInputActive:
      return "secureInputActive";
    case DictationState::Block::microphoneDenied:
      return "microphoneDenied";
    case DictationState::Block::notEnabled:
      return "notEnabled";
  }
  return "";
}

// Any mechanism other than accessibility prints as pasteboard.
const char* name(DictationState::Mechanism mechanism) {
  return mechanism == DictationState::Mechanism::accessibility ? "accessibility" : "pasteboard";
}

const char* name(DictationState::HoldBackReason reason) {
  switch (reason) {
    case DictationState::HoldBackReason::connectionDropped:
      return "connectionDropped";
    case DictationState::HoldBackReason::commitTimedOut:
      return "commitTimedOut";
    case DictationState::HoldBackReason::focusMoved:
      return "focusMoved";
    case DictationState::HoldBackReason::targetWindowDied:
      return "targetWindowDied";
    case DictationState::HoldBackReason::secureField:
      return "secureField";
    case DictationState::HoldBackReason::notEditable:
      return "notEditable";
    case DictationState::HoldBackReason::insertionFailed:
      return "insertionFailed";
    case DictationState::HoldBackReason::disabledMidHold:
      return "disabledMidHold";
  }
  return "";
}

}  // namespace

// Prints only the field that belongs to the active kind: via for the two inserted kinds, reason
// for heldBack, and the quoted message for failed.
std::string DictationState::Outcome::description() const {
  switch (kind) {
    case Kind::inserted:
      return std::string("inserted(via: ") + name(via) + ")";
    case Kind::insertedAtCap:
      return std::string("insertedAtCap(via: ") + name(via) + ")";
    case Kind::heldBack:
      return std::string("heldBack(") + name(reason) + ")";
    case Kind::failed:
      return "failed(" + quoted(message) + ")";
    case Kind::nothingHeard:
      return "nothingHeard";
    case Kind::cancelled:
      return "cancelled";
  }
  return {};
}

std::string DictationState::Phase::description() const {
  switch (kind) {
    case Kind::blocked:
      return std::string("blocked(") + name(block) + ")";
    case Kind::settled:
      return "settled(" + outcome.description() + ")";
    case Kind::idle:
      return "idle";
    case Kind::armed:
      return "armed";
    case Kind::arming:
      return "arming";
    case Kind::listening:
      return "listening";
    case Kind::finalising:
      return "finalising";
    case Kind::inserting:
      return "inserting";
  }
  return {};
}

std::string DictationState::InsertionResult::description() const {
  switch (kind) {
    case Kind::failed:
      return "failed(" + quoted(message) + ")";
    case Kind::wroteViaAccessibility:
      return "wroteViaAccessibility";
    case Kind::unmeasurable:
      return "unmeasurable";
    case Kind::noOp:
      return "noOp";
    case Kind::wroteViaPasteboard:
      return "wroteViaPasteboard";
    case Kind::refusedSecureField:
      return "refusedSecureField";
    case Kind::refusedNotEditable:
      return "refusedNotEditable";
  }
  return {};
}

// Each factory starts from the kind with every other field at its default and sets only the fields
// that kind uses, so the defaulted operator== compares like signals equal.
DictationState::Signal DictationState::Signal::socketFailed(std::optional<std::string> type,
                                                            std::optional<std::string> detail) {
  Signal signal{Kind::socketFailed};
  signal.type = std::move(type);
  signal.detail = std::move(detail);
  return signal;
}

DictationState::Signal DictationState::Signal::audioFrame(float peak, double at) {
  Signal signal{Kind::audioFrame};
  signal.peak = peak;
  signal.at = at;
  return signal;
}

DictationState::Signal DictationState::Signal::insertionResult(InsertionResult result) {
  Signal signal{Kind::insertionResult};
  signal.result = std::move(result);
  return signal;
}

DictationState::Signal DictationState::Signal::withFlag(Kind kind, bool value) {
  Signal signal{kind};
  signal.flag = value;
  return signal;
}

DictationState::Signal DictationState::Signal::withTime(Kind kind, double at) {
  Signal signal{kind};
  signal.at = at;
  return signal;
}

DictationState::Signal DictationState::Signal::withText(Kind kind, std::string text) {
  Signal signal{kind};
  signal.text = std::move(text);
  return signal;
}

bool DictationState::isMidPress() const {
  return phase_.kind == Phase::Kind::arming || phase_.kind == Phase::Kind::listening;
}

// These are the only phases settleReadiness() may overwrite.
bool DictationState::inReadinessPhase() const {
  return phase_.kind == Phase::Kind::blocked || phase_.kind == Phase::Kind::idle ||
         phase_.kind == Phase::Kind::armed;
}

bool DictationState::isMidPressOrFinalising() const {
  return isMidPress() || phase_.kind == Phase::Kind::finalising;
}

// The first failing check wins: disabled with the microphone also denied gives
// blocked(notEnabled).
DictationState::Phase DictationState::readiness() const {
  if (!enabled_) return Phase::blocked(Block::notEnabled);
  if (!accessibilityTrusted_) return Phase::blocked(Block::accessibilityNotTrusted);
  if (!microphoneAuthorized_) return Phase::blocked(Block::microphoneDenied);
  if (secureInput_) return Phase::blocked(Block::secureInputActive);
  return Phase::armed();
}

void DictationState::settleReadiness() {
  // A take in progress, or an outcome still on show, is never interrupted by readiness changes;
  // they take effect once the take has settled and been acknowledged.
  if (inReadinessPhase()) phase_ = readiness();
}

// Only a settled phase moves; readiness changes held back during the take apply here.
void DictationState::acknowledge() {
  if (phase_.kind == Phase::Kind::settled) phase_ = readiness();
}

// Leaves heardAnything_ and noSoundLatched_ and the phase alone; startPress() resets those two,
// and the caller sets the phase.
void DictationState::endTakeFields() {
  transcript_.reset();
  partial_.clear();
  warning_.reset();
  pressedAt_.reset();
  floorPassed_ = false;
  socketOpen_ = false;
  released_ = false;
  targetValid_ = false;
  ++generation_;
}

void DictationState::endTake(Outcome outcome) {
  endTakeFields();
  phase_ = Phase::settled(std::move(outcome));
}

// Reads the transcript before endTake() clears it, so the order matters. Only heldBack reasons
// passing mayKeepText store text, marked incomplete; the committed transcript wins over the
// partial, and nothing is stored when both are empty.
DictationState::Effects DictationState::finish(Outcome outcome) {
  Effects effects;
  if (outcome.kind == Outcome::Kind::heldBack && mayKeepText(outcome.reason)) {
    if (transcript_) {
      effects.push_back(Effect::storeInHistory(*transcript_, true));
    } else if (!partial_.empty()) {
      effects.push_back(Effect::storeInHistory(partial_, true));
    }
  }
  endTake(std::move(outcome));
  return effects;
}

DictationState::Effects DictationState::stopAndClose(Effects then) {
  return joined({Effect::stopMicrophone(), Effect::closeSocket()}, std::move(then));
}

// With a valid target the take stays open in inserting, the transcript kept, until insertionResult
// arrives. Otherwise the take is held back as focusMoved and the transcript goes to history.
DictationState::Effects DictationState::beginInsertion() {
  if (!transcript_) {
    endTake(Outcome::nothingHeard());
    return stopAndClose();
  }
  if (targetValid_) {
    phase_ = Phase::inserting();
    return {Effect::insert(*transcript_)};
  }
  return stopAndClose(finish(Outcome::heldBack(HoldBackReason::focusMoved)));
}

// Resets every per-take field and bumps the generation. Only the microphone starts here; the
// socket waits for floorReached.
DictationState::Effects DictationState::startPress(double at) {
  ++generation_;
  pressedAt_ = at;
  floorPassed_ = false;
  socketOpen_ = false;
  released_ = false;
  targetValid_ = false;
  heardAnything_ = false;
  noSoundLatched_ = false;
  partial_.clear();
  warning_.reset();
  transcript_.reset();
  phase_ = Phase::arming();
  return {Effect::startMicrophone()};
}

// Most handlers return no effects when the signal does not fit the current phase, so a late signal
// from an ended take changes nothing.
DictationState::Effects DictationState::reduce(const Signal& signal) {
  using Kind = Signal::Kind;
  switch (signal.kind) {
    case Kind::setEnabled:
      return setEnabled(signal.flag);
    case Kind::setAccessibilityTrusted:
      return setPermission(accessibilityTrusted_, signal.flag, kAccessibilityRevoked);
    case Kind::setMicrophoneAuthorized:
      return setPermission(microphoneAuthorized_, signal.flag, kMicrophoneRevoked);
    case Kind::setSecureInputActive:
      secureInput_ = signal.flag;
      settleReadiness();
      return {};
    case Kind::setMeetingCapturing:
      meetingCapturing_ = signal.flag;
      return {};
    case Kind::keyDown:
      return keyDown(signal.at);
    case Kind::keyUp:
      return keyUp();
    case Kind::floorReached:
      // Opens the socket at most once per take, and only while still arming with a recorded press
      // time.
      if (phase_.kind != Phase::Kind::arming || !pressedAt_ || floorPassed_) return {};
      floorPassed_ = true;
      return {Effect::mintTokenAndOpenSocket()};
    case Kind::socketOpened:
      return socketOpened();
    case Kind::partial:
      // Partials arriving while arming or finalising are dropped.
      if (phase_.kind == Phase::Kind::listening) partial_ = signal.text;
      return {};
    case Kind::committed:
      return committed(signal.text);
    case Kind::audioFrame:
      return audioFrame(signal.peak, signal.at);
    case Kind::capReached:
      // Reaching the cap is handled exactly like releasing the key.
      return isMidPress() ? release() : Effects{};
    case Kind::commitTimedOut:
      if (phase_.kind != Phase::Kind::finalising) return {};
      return stopAndClose(finish(Outcome::heldBack(HoldBackReason::commitTimedOut)));
    case Kind::socketFailed:
      return socketFailed(signal.type, signal.detail);
    case Kind::insertionResult:
      return insertionResult(signal.result);
    case Kind::escapePressed:
      if (!isMidPress()) return {};
      endTake(Outcome::cancelled());
      return stopAndClose();
    case Kind::targetResolved:
      // A target resolved after the press has ended is ignored.
      if (isMidPress()) targetValid_ = true;
      return {};
    case Kind::targetUnavailable:
      if (!isMidPress()) return {};
      endTake(Outcome::failed(kNoTarget));
      return stopAndClose();
    case Kind::focusChanged:
    case Kind::targetWindowDied:
      // Both signals only invalidate the target; the take then ends through beginInsertion() as
      // heldBack(focusMoved).
      if (isMidPressOrFinalising()) targetValid_ = false;
      return {};
    case Kind::inputDeviceChanged:
      if (!isMidPress()) return {};
      return stopAndClose(finish(Outcome::heldBack(HoldBackReason::connectionDropped)));
  }
  return {};
}

// Disabling ends only a take whose key is held; during finalising or inserting the take goes on,
// and readiness applies after acknowledge().
DictationState::Effects DictationState::setEnabled(bool value) {
  enabled_ = value;
  if (isMidPress() && !value) {
    return stopAndClose(finish(Outcome::heldBack(HoldBackReason::disabledMidHold)));
  }
  settleReadiness();
  return {};
}

// A revoked permission mid-press fails the take with the given message and stores nothing in
// history; outside a press it only updates readiness.
DictationState::Effects DictationState::setPermission(bool& flag, bool value,
                                                      const char* revokedMessage) {
  flag = value;
  if (isMidPress() && !value) {
    endTake(Outcome::failed(revokedMessage));
    return stopAndClose();
  }
  settleReadiness();
  return {};
}

// Blocked, idle and any in-take phase ignore the key.
DictationState::Effects DictationState::keyDown(double at) {
  if (phase_.kind == Phase::Kind::armed) return startPress(at);
  if (phase_.kind != Phase::Kind::settled) return {};
  // A press while an outcome is still on show starts the next take at once when dictation is ready.
  phase_ = readiness();
  if (phase_.kind == Phase::Kind::armed) return startPress(at);
  return {};
}

DictationState::Effects DictationState::keyUp() {
  if (!isMidPress()) return {};
  // Past the press floor this is a real release; before it, the press is an accidental tap.
  if (floorPassed_) return release();
  // An accidental tap: no session was asked for, so the take ends without an outcome.
  endTakeFields();
  // Setting armed first makes the phase a readiness phase, so settleReadiness() can apply
  // permission or enable changes that arrived during the tap.
  phase_ = Phase::armed();
  settleReadiness();
  return {Effect::stopMicrophone(), Effect::countAccidentalTap()};
}

// Without an open socket no commit is sent yet; released_ lets socketOpened() send it once the
// socket opens.
DictationState::Effects DictationState::release() {
  released_ = true;
  phase_ = Phase::finalising();
  Effects effects = {Effect::stopMicrophone()};
  if (socketOpen_) effects.push_back(Effect::sendCommit());
  return effects;
}

// Held key: listening. Released before opening: finalising with a commit. Already finalising:
// commit only. Otherwise the socket is closed.
DictationState::Effects DictationState::socketOpened() {
  if (isMidPress()) {
    socketOpen_ = true;
    if (!released_) {
      phase_ = Phase::listening();
      return {};
    }
    phase_ = Phase::finalising();
    return {Effect::sendCommit()};
  }
  if (phase_.kind == Phase::Kind::finalising) {
    socketOpen_ = true;
    return {Effect::sendCommit()};
  }
  // A socket that opens after its take ended has no one to serve.
  return {Effect::closeSocket()};
}

// Whitespace-only text ends the take as nothingHeard. While the key is held, the text becomes both
// transcript and partial and the take continues; once finalising, insertion begins.
DictationState::Effects DictationState::committed(const std::string& text) {
  if (!isMidPressOrFinalising()) return {};
  std::string trimmed = Text::trimmingWhitespaceAndNewlines(text);
  if (trimmed.empty()) {
    endTake(Outcome::nothingHeard());
    return stopAndClose();
  }
  transcript_ = trimmed;
  if (isMidPress()) {
    partial_ = std::move(trimmed);
    return {};
  }
  return beginInsertion();
}

// Example: pressedAt 10.0 and every peak below 0.001 until at = 10.7 gives elapsed 0.7, which
// reaches noSoundAfter, so noSound is set and one announcement is sent. A later sound clears the
// warning, but the latch prevents a second announcement.
DictationState::Effects DictationState::audioFrame(float peak, double at) {
  if (!isMidPress() || !pressedAt_) return {};
  if (peak >= silenceFloor) {
    heardAnything_ = true;
    if (warning_ == Warning::noSound) warning_.reset();
  }
  const double elapsed = at - *pressedAt_;
  // capApproaching is set from 160 seconds held unless noSound is showing.
  if (elapsed >= capWarning && warning_ != Warning::noSound) warning_ = Warning::capApproaching;
  if (heardAnything_ || elapsed < noSoundAfter || noSoundLatched_) return {};
  noSoundLatched_ = true;
  warning_ = Warning::noSound;
  return {Effect::announce(kNoSoundAnnouncement)};
}

DictationState::Effects DictationState::socketFailed(const std::optional<std::string>& type,
                                                     const std::optional<std::string>& detail) {
  if (!isMidPressOrFinalising()) return {};
  // A report without a failure code is the connection itself breaking (network, far-end close,
  // TLS): the session is gone, so the take must end here or it would wait forever for text that
  // cannot come, and no press would be accepted until relaunch. What was said is kept.
  if (!type || type->empty()) {
    return stopAndClose(finish(Outcome::heldBack(HoldBackReason::connectionDropped)));
  }
  // A failure code that RedariFailure::parse does not turn into a notice is ignored and the take
  // continues.
  const std::optional<RedariFailure::Notice> notice = RedariFailure::parse(*type, detail);
  if (!notice) return {};
  endTake(Outcome::failed(notice->message()));
  return stopAndClose();
}

// Results arriving outside inserting are dropped.
DictationState::Effects DictationState::insertionResult(const InsertionResult& result) {
  if (phase_.kind != Phase::Kind::inserting) return {};
  using Kind = InsertionResult::Kind;
  switch (result.kind) {
    case Kind::wroteViaAccessibility:
      endTake(Outcome::inserted(Mechanism::accessibility));
      return {};
    case Kind::wroteViaPasteboard:
      endTake(Outcome::inserted(Mechanism::pasteboard));
      return {};
    case Kind::refusedSecureField:
      // Text meant for a password field is not kept anywhere.
      transcript_.reset();
      return finish(Outcome::heldBack(HoldBackReason::secureField));
    case Kind::refusedNotEditable:
      return finish(Outcome::heldBack(HoldBackReason::notEditable));
    case Kind::failed:
    // A failed, unmeasurable or no-op write all count as insertionFailed and keep the text in
    // history.
    case Kind::unmeasurable:
    case Kind::noOp:
      return finish(Outcome::heldBack(HoldBackReason::insertionFailed));
  }
  return {};
}

}  // namespace quorvane
