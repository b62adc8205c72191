// The whole decision logic of hold-to-talk dictation as one plain value. Everything that happens to
// a dictation (the dictation key, timers, microphone levels, the speech-to-text socket, the
// insertion, permissions) arrives as a Signal; reduce() updates the state and returns the Effects
// its owner performs, in order. The state reads no clock and makes no calls: every time arrives
// inside a signal (seconds since 2001-01-01T00:00:00Z), every action leaves as an effect.
//
// A take is one press: it begins when a key-down is accepted while armed and ends when the phase
// becomes settled, or returns to the readiness phases after an accidental tap. `generation` grows
// at every press start and every end of a take, so two takes never share a value.
//
// Threads: a plain value without locks; its owner applies one signal at a time on one thread and
// performs the returned effects before applying the next. Nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class DictationState {
 public:
  static constexpr double pressFloor = 0.12;     // seconds: the shortest press that counts
  static constexpr double sessionCap = 180;      // seconds: the longest take
  static constexpr double capWarning = 160;      // seconds held before the cap warning shows
  static constexpr float silenceFloor = 0.001f;  // a peak at or above it counts as sound
  static constexpr double noSoundAfter = 0.7;    // seconds held without sound before the warning

  // Why dictation cannot start.
  enum class Block { accessibilityNotTrusted, secureInputActive, microphoneDenied, notEnabled };
  enum class Mechanism { accessibility, pasteboard };
  enum class HoldBackReason {
    connectionDropped,
    commitTimedOut,
    focusMoved,
    targetWindowDied,
    secureField,
    notEditable,
    insertionFailed,
    disabledMidHold,
  };
  // Every reason but a password field keeps what was said in the recent-dictation history.
  static bool mayKeepText(HoldBackReason reason) { return reason != HoldBackReason::secureField; }

  // The live warning of a take, ordered by raw value.
  enum class Warning : int { capApproaching = 0, noSound = 1 };
  static constexpr std::array<Warning, 2> allWarnings = {Warning::capApproaching, Warning::noSound};

  // How a take ended.
  struct Outcome {
    enum class Kind { inserted, insertedAtCap, heldBack, failed, nothingHeard, cancelled };

    static Outcome inserted(Mechanism via) { return {Kind::inserted, via, {}, {}}; }
    static Outcome insertedAtCap(Mechanism via) { return {Kind::insertedAtCap, via, {}, {}}; }
    static Outcome heldBack(HoldBackReason reason) { return {Kind::heldBack, {}, reason, {}}; }
    static Outcome failed(std::string message) {
      return {Kind::failed, {}, {}, std::move(message)};
    }
    static Outcome nothingHeard() { return {Kind::nothingHeard, {}, {}, {}}; }
    static Outcome cancelled() { return {Kind::cancelled, {}, {}, {}}; }

    // The case with its associated values, e.g. inserted(via: pasteboard) or failed("…").
    std::string description() const;

    Kind kind;
    Mechanism via;          // inserted, insertedAtCap
    HoldBackReason reason;  // heldBack
    std::string message;    // failed: for the user

    bool operator==(const Outcome&) const = default;
  };

  struct Phase {
    enum class Kind { blocked, settled, idle, armed, arming, listening, finalising, inserting };

    static Phase blocked(Block block) { return {Kind::blocked, block, {}}; }
    static Phase settled(Outcome outcome) { return {Kind::settled, {}, std::move(outcome)}; }
    static Phase idle() { return {Kind::idle, {}, {}}; }
    static Phase armed() { return {Kind::armed, {}, {}}; }
    static Phase arming() { return {Kind::arming, {}, {}}; }
    static Phase listening() { return {Kind::listening, {}, {}}; }
    static Phase finalising() { return {Kind::finalising, {}, {}}; }
    static Phase inserting() { return {Kind::inserting, {}, {}}; }

    // The case with its associated values, e.g. blocked(notEnabled) or
    // settled(heldBack(focusMoved)), for log lines.
    std::string description() const;

    Kind kind;
    Block block;      // blocked
    Outcome outcome;  // settled

    bool operator==(const Phase&) const = default;
  };

  // How the insertion of the transcript went, as the text inserter reports it.
  struct InsertionResult {
    enum class Kind {
      failed,
      wroteViaAccessibility,
      unmeasurable,
      noOp,
      wroteViaPasteboard,
      refusedSecureField,
      refusedNotEditable,
    };

    static InsertionResult failed(std::string message) {
      return {Kind::failed, std::move(message)};
    }
    static InsertionResult wroteViaAccessibility() { return {Kind::wroteViaAccessibility, {}}; }
    static InsertionResult unmeasurable() { return {Kind::unmeasurable, {}}; }
    static InsertionResult noOp() { return {Kind::noOp, {}}; }
    static InsertionResult wroteViaPasteboard() { return {Kind::wroteViaPasteboard, {}}; }
    static InsertionResult refusedSecureField() { return {Kind::refusedSecureField, {}}; }
    static InsertionResult refusedNotEditable() { return {Kind::refusedNotEditable, {}}; }

    // The case with its associated values, e.g. failed("no target").
    std::string description() const;

    Kind kind;
    std::string message;  // failed

    bool operator==(const InsertionResult&) const = default;
  };

  struct Signal {
    enum class Kind {
      setEnabled,
      setAccessibilityTrusted,
      setSecureInputActive,
      setMicrophoneAuthorized,
      setMeetingCapturing,
      keyDown,
      keyUp,
      socketFailed,
      partial,
      committed,
      audioFrame,
      insertionResult,
      escapePressed,
      floorReached,
      socketOpened,
      commitTimedOut,
      capReached,
      targetResolved,
      targetUnavailable,
      focusChanged,
      targetWindowDied,
      inputDeviceChanged,
    };

    static Signal setEnabled(bool value) { return withFlag(Kind::setEnabled, value); }
    static Signal setAccessibilityTrusted(bool value) {
      return withFlag(Kind::setAccessibilityTrusted, value);
    }
    static Signal setSecureInputActive(bool value) {
      return withFlag(Kind::setSecureInputActive, value);
    }
    static Signal setMicrophoneAuthorized(bool value) {
      return withFlag(Kind::setMicrophoneAuthorized, value);
    }
    static Signal setMeetingCapturing(bool value) {
      return withFlag(Kind::setMeetingCapturing, value);
    }
    static Signal keyDown(double at) { return withTime(Kind::keyDown, at); }
    static Signal keyUp(double at) { return withTime(Kind::keyUp, at); }
    static Signal socketFailed(std::optional<std::string> type, std::optional<std::string> detail);
    static Signal partial(std::string text) { return withText(Kind::partial, std::move(text)); }
    static Signal committed(std::string text) { return withText(Kind::committed, std::move(text)); }
    static Signal audioFrame(float peak, double at);
    static Signal insertionResult(InsertionResult result);
    static Signal escapePressed() { return Signal{Kind::escapePressed}; }
    static Signal floorReached() { return Signal{Kind::floorReached}; }
    static Signal socketOpened() { return Signal{Kind::socketOpened}; }
    static Signal commitTimedOut() { return Signal{Kind::commitTimedOut}; }
    static Signal capReached() { return Signal{Kind::capReached}; }
    static Signal targetResolved() { return Signal{Kind::targetResolved}; }
    static Signal targetUnavailable() { return Signal{Kind::targetUnavailable}; }
    static Signal focusChanged() { return Signal{Kind::focusChanged}; }
    static Signal targetWindowDied() { return Signal{Kind::targetWindowDied}; }
    static Signal inputDeviceChanged() { return Signal{Kind::inputDeviceChanged}; }

    Kind kind;
    bool flag = false;                  // the five setters
    double at = 0;                      // keyDown, keyUp, audioFrame
    float peak = 0;                     // audioFrame
    std::string text{};                 // partial, committed
    std::optional<std::string> type{};  // socketFailed
    std::optional<std::string> detail{};
    InsertionResult result{};  // insertionResult

    bool operator==(const Signal&) const = default;

   private:
    static Signal withFlag(Kind kind, bool value);
    static Signal withTime(Kind kind, double at);
    static Signal withText(Kind kind, std::string text);
  };

  struct Effect {
    enum class Kind {
      insert,
      storeInHistory,
      announce,
      startMicrophone,
      stopMicrophone,
      mintTokenAndOpenSocket,
      sendCommit,
      closeSocket,
      openAccessibilityPane,
      openMicrophonePane,
      countAccidentalTap,
    };

    static Effect insert(std::string text) { return {Kind::insert, std::move(text), false}; }
    static Effect storeInHistory(std::string text, bool incomplete) {
      return {Kind::storeInHistory, std::move(text), incomplete};
    }
    static Effect announce(std::string text) { return {Kind::announce, std::move(text), false}; }
    static Effect startMicrophone() { return {Kind::startMicrophone, {}, false}; }
    static Effect stopMicrophone() { return {Kind::stopMicrophone, {}, false}; }
    static Effect mintTokenAndOpenSocket() { return {Kind::mintTokenAndOpenSocket, {}, false}; }
    static Effect sendCommit() { return {Kind::sendCommit, {}, false}; }
    static Effect closeSocket() { return {Kind::closeSocket, {}, false}; }
    static Effect openAccessibilityPane() { return {Kind::openAccessibilityPane, {}, false}; }
    static Effect openMicrophonePane() { return {Kind::openMicrophonePane, {}, false}; }
    static Effect countAccidentalTap() { return {Kind::countAccidentalTap, {}, false}; }

    Kind kind;
    std::string text;  // insert, storeInHistory, announce
    bool incomplete;   // storeInHistory

    bool operator==(const Effect&) const = default;
  };

  using Effects = std::vector<Effect>;

  // Phase idle, microphone authorised, everything else off or empty.
  DictationState() = default;

  // Applies one signal and returns the effects to perform, in order (possibly none).
  Effects reduce(const Signal& signal);
  // After a settled outcome has been shown: back to armed or blocked by the readiness rule. Does
  // nothing in any other phase.
  void acknowledge();

  const Phase& phase() const { return phase_; }
  const std::string& partial() const { return partial_; }
  std::optional<Warning> warning() const { return warning_; }
  std::uint64_t generation() const { return generation_; }
  bool meetingCapturing() const { return meetingCapturing_; }
  bool isEnabled() const { return enabled_; }
  // Arming or listening: the key is held.
  bool isMidPress() const;
  bool isInserting() const { return phase_.kind == Phase::Kind::inserting; }

  bool operator==(const DictationState&) const = default;

 private:
  bool inReadinessPhase() const;
  bool isMidPressOrFinalising() const;
  Phase readiness() const;
  void settleReadiness();
  void endTakeFields();
  void endTake(Outcome outcome);
  Effects finish(Outcome outcome);
  Effects beginInsertion();
  Effects startPress(double at);
  Effects stopAndClose(Effects then = {});

  Effects setEnabled(bool value);
  Effects setPermission(bool& flag, bool value, const char* revokedMessage);
  Effects keyDown(double at);
  Effects keyUp();
  Effects socketOpened();
  Effects committed(const std::string& text);
  Effects audioFrame(float peak, double at);
  Effects release();
  Effects socketFailed(const std::optional<std::string>& type,
                       const std::optional<std::string>& detail);
  Effects insertionResult(const InsertionResult& result);

  Phase phase_ = Phase::idle();
  std::string partial_;
  std::optional<Warning> warning_;
  std::uint64_t generation_ = 0;
  bool meetingCapturing_ = false;
  bool enabled_ = false;
  bool accessibilityTrusted_ = false;
  bool secureInput_ = false;
  bool microphoneAuthorized_ = true;
  std::optional<double> pressedAt_;
  bool floorPassed_ = false;
  bool socketOpen_ = false;
  bool released_ = false;
  bool targetValid_ = false;
  bool heardAnything_ = false;
  bool noSoundLatched_ = false;
  std::optional<std::string> transcript_;
};

}  // namespace quorvane
