/*
 * Drives the DictationState reducer one Signal at a time: reduce updates the phase and returns the
 * effects the host must run, in order. Fixtures reach each phase by replaying the normal signal
 * sequence from a default state. The shared table runner checks a copy of the start state for the
 * exact effects, the resulting phase and how far generation rose. The tests cover readiness
 * blocks, permission changes mid-take, key press, floor, cap, socket, commit and insertion
 * handling, failures and timeouts, level warnings, and clearing at the end of a take.
 */
#include "QuorvaneCaptureCore/DictationState.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "QuorvaneCaptureCore/DictationPrinters.hpp"

namespace quorvane {
namespace {

using Signal = DictationState::Signal;
using Effect = DictationState::Effect;
using Effects = DictationState::Effects;
using Phase = DictationState::Phase;
using Outcome = DictationState::Outcome;
using Block = DictationState::Block;
using HoldBackReason = DictationState::HoldBackReason;
using InsertionResult = DictationState::InsertionResult;
using Warning = DictationState::Warning;

// Event times are seconds; keyUp at kPressAt + 0.1 falls before the floor and + 1 after it, and
// audio frames are timed from this press.
constexpr double kPressAt = 1000;

// Works on a copy and discards the effects, so fixtures can build on each other without changing
// their input.
DictationState after(DictationState state, std::initializer_list<Signal> signals) {
  for (const Signal& signal : signals) state.reduce(signal);
  return state;
}

// Enabled plus trusted is enough to reach armed, so the microphone is not counted as denied until
// a signal says so.
DictationState ready() {
  return after({}, {Signal::setEnabled(true), Signal::setAccessibilityTrusted(true)});
}
DictationState arming() { return after(ready(), {Signal::keyDown(kPressAt)}); }
// The floor is the point after which a press is no longer a tap; reaching it asks for a socket.
DictationState armingPastFloor() { return after(arming(), {Signal::floorReached()}); }
DictationState listening() { return after(armingPastFloor(), {Signal::socketOpened()}); }
// The partial "hel" is what the end-of-take paths store in history as incomplete.
DictationState listeningHeard() { return after(listening(), {Signal::partial("hel")}); }
// Released with a valid target and the partial text "hel".
DictationState finalising() {
  return after(listeningHeard(), {Signal::targetResolved(), Signal::keyUp(kPressAt + 2)});
}
DictationState inserting() { return after(finalising(), {Signal::committed("Hello")}); }
// Escape while listening settles as cancelled; used as the typical outcome-on-show state.
DictationState settled() { return after(listening(), {Signal::escapePressed()}); }

const Effect stop = Effect::stopMicrophone();
const Effect close = Effect::closeSocket();

// Generation rises by one when keyDown starts a take as well as at its end, so rows that only
// start a take expect 1 too.
struct Case {
  const char* name;
  DictationState start;
  Signal signal;
  Phase phase;
  Effects effects;
  std::uint64_t generationGrowth = 0;  // 1 at every end of a take
};

// Effects are compared as a whole sequence, so their order matters as well as their content.
void expectTransitions(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictationState state = c.start;
    const std::uint64_t before = state.generation();
    EXPECT_EQ(state.reduce(c.signal), c.effects);
    EXPECT_EQ(state.phase(), c.phase);
    EXPECT_EQ(state.generation() - before, c.generationGrowth);
  }
}

// With both blocks present the microphone block wins over secure input. A settled outcome on show
// is not replaced by a readiness change until acknowledged. A fresh state is idle before any
// readiness signal arrives.
TEST(DictationState, ReadinessDecidesInItsOrderOutsideATake) {
  const DictationState micOff = after(ready(), {Signal::setMicrophoneAuthorized(false)});
  expectTransitions({
      {"enabled but untrusted",
       {},
       Signal::setEnabled(true),
       Phase::blocked(Block::accessibilityNotTrusted),
       {}},
      {"trusted but off",
       {},
       Signal::setAccessibilityTrusted(true),
       Phase::blocked(Block::notEnabled),
       {}},
      {"ready",
       after({}, {Signal::setEnabled(true)}),
       Signal::setAccessibilityTrusted(true),
       Phase::armed(),
       {}},
      {"microphone before secure input",
       micOff,
       Signal::setSecureInputActive(true),
       Phase::blocked(Block::microphoneDenied),
       {}},
      {"secure input",
       ready(),
       Signal::setSecureInputActive(true),
       Phase::blocked(Block::secureInputActive),
       {}},
      {"unblocked",
       after(ready(), {Signal::setSecureInputActive(true)}),
       Signal::setSecureInputActive(false),
       Phase::armed(),
       {}},
      {"an outcome on show stays",
       settled(),
       Signal::setEnabled(false),
       Phase::settled(Outcome::cancelled()),
       {}},
  });
  EXPECT_EQ(DictationState().phase(), Phase::idle());
}

TEST(DictationState, PermissionAndSwitchChangesEndOnlyAHeldKey) {
  // Switching off, losing accessibility or losing the microphone ends a take only while the key is
  // held, during arming or listening. Once released, in finalising or inserting, they are ignored.
  // Switching off keeps the partial in history as incomplete; the revocations fail without storing
  // anything.
  expectTransitions({
      {"switched off while held",
       listeningHeard(),
       Signal::setEnabled(false),
       Phase::settled(Outcome::heldBack(HoldBackReason::disabledMidHold)),
       {stop, close, Effect::storeInHistory("hel", true)},
       1},
      {"switched off while finishing",
       finalising(),
       Signal::setEnabled(false),
       Phase::finalising(),
       {}},
      {"switched off while typing", inserting(), Signal::setEnabled(false), Phase::inserting(), {}},
      {"accessibility revoked",
       listening(),
       Signal::setAccessibilityTrusted(false),
       Phase::settled(Outcome::failed("Accessibility access was revoked.")),
       {stop, close},
       1},
      {"microphone revoked",
       arming(),
       Signal::setMicrophoneAuthorized(false),
       Phase::settled(Outcome::failed("Microphone access was revoked.")),
       {stop, close},
       1},
      {"accessibility revoked while finishing",
       finalising(),
       Signal::setAccessibilityTrusted(false),
       Phase::finalising(),
       {}},
      {"secure input while held",
       listening(),
       Signal::setSecureInputActive(true),
       Phase::listening(),
       {}},
      {"meeting capture", listening(), Signal::setMeetingCapturing(true), Phase::listening(), {}},
  });
  // Secure input arriving mid-take does not interrupt it, but it is remembered: after the take is
  // cancelled and acknowledged the phase is blocked by it.
  DictationState state = listening();
  state.reduce(Signal::setSecureInputActive(true));
  state.reduce(Signal::escapePressed());
  state.acknowledge();
  EXPECT_EQ(state.phase(), Phase::blocked(Block::secureInputActive));
  state.reduce(Signal::setMeetingCapturing(true));
  EXPECT_TRUE(state.meetingCapturing());
}

// A press starts the microphone only from armed, or from a settled outcome whose readiness would
// be armed. Blocked, idle and an already-held key start nothing and leave generation unchanged.
TEST(DictationState, KeyDownStartsATakeOnlyWhenReady) {
  const DictationState settledButSecure = after(settled(), {Signal::setSecureInputActive(true)});
  expectTransitions({
      {"armed",
       ready(),
       Signal::keyDown(kPressAt),
       Phase::arming(),
       {Effect::startMicrophone()},
       1},
      {"blocked",
       after({}, {Signal::setEnabled(false)}),
       Signal::keyDown(kPressAt),
       Phase::blocked(Block::notEnabled),
       {}},
      {"idle", {}, Signal::keyDown(kPressAt), Phase::idle(), {}},
      {"outcome on show, ready",
       settled(),
       Signal::keyDown(kPressAt),
       Phase::arming(),
       {Effect::startMicrophone()},
       1},
      {"outcome on show, password field",
       settledButSecure,
       Signal::keyDown(kPressAt),
       Phase::blocked(Block::secureInputActive),
       {}},
      {"already held", listening(), Signal::keyDown(kPressAt), Phase::listening(), {}},
  });
}

// Release before the floor stops the microphone, counts a tap and returns to readiness. Generation
// rises by two, one for the start and one for the end, so a late floor timer finds nothing to
// start.
TEST(DictationState, KeyUpBeforeTheFloorIsAnAccidentalTap) {
  DictationState state = ready();
  const std::uint64_t before = state.generation();
  state.reduce(Signal::keyDown(kPressAt));
  EXPECT_EQ(state.reduce(Signal::keyUp(kPressAt + 0.1)),
            (Effects{stop, Effect::countAccidentalTap()}));
  EXPECT_EQ(state.phase(), Phase::armed());
  EXPECT_EQ(state.generation(), before + 2);
  // The next floor timer, had it fired late, starts nothing.
  EXPECT_EQ(state.reduce(Signal::floorReached()), Effects{});

  // Release or cap after the floor sends a commit only if the socket is already open; otherwise it
  // only stops, and the commit follows when the socket opens. A cap after release does nothing.
  expectTransitions({
      {"tap while a password field took focus",
       after(arming(), {Signal::setSecureInputActive(true)}),
       Signal::keyUp(kPressAt + 0.1),
       Phase::blocked(Block::secureInputActive),
       {stop, Effect::countAccidentalTap()},
       1},
      {"release after the floor, socket open",
       listening(),
       Signal::keyUp(kPressAt + 1),
       Phase::finalising(),
       {stop, Effect::sendCommit()}},
      {"release before the socket opened",
       armingPastFloor(),
       Signal::keyUp(kPressAt + 1),
       Phase::finalising(),
       {stop}},
      {"the cap works as a release",
       listening(),
       Signal::capReached(),
       Phase::finalising(),
       {stop, Effect::sendCommit()}},
      {"cap before the socket opened",
       armingPastFloor(),
       Signal::capReached(),
       Phase::finalising(),
       {stop}},
      {"cap after release", finalising(), Signal::capReached(), Phase::finalising(), {}},
  });
}

TEST(DictationState, TheFloorAsksForOneSocketAndItsOpeningIsUsedOrClosed) {
  // Only the first floor of a take asks for a socket. A socket that opens after release sends the
  // pending commit, and one that opens with no held or finishing take is closed at once.
  expectTransitions({
      {"floor",
       arming(),
       Signal::floorReached(),
       Phase::arming(),
       {Effect::mintTokenAndOpenSocket()}},
      {"floor again", armingPastFloor(), Signal::floorReached(), Phase::arming(), {}},
      {"floor while listening", listening(), Signal::floorReached(), Phase::listening(), {}},
      {"socket opens while held",
       armingPastFloor(),
       Signal::socketOpened(),
       Phase::listening(),
       {}},
      {"socket opens after release",
       after(armingPastFloor(), {Signal::keyUp(kPressAt + 1)}),
       Signal::socketOpened(),
       Phase::finalising(),
       {Effect::sendCommit()}},
      {"socket opens after cancel",
       settled(),
       Signal::socketOpened(),
       Phase::settled(Outcome::cancelled()),
       {close}},
      {"socket opens while armed", ready(), Signal::socketOpened(), Phase::armed(), {close}},
      {"socket opens while typing",
       inserting(),
       Signal::socketOpened(),
       Phase::inserting(),
       {close}},
  });
}

TEST(DictationState, CommittedTextIsInsertedOnlyAfterReleaseIntoAValidTarget) {
  // Focus moving, the window dying and a target never resolved before release all settle as held
  // back for focusMoved, keeping the commit.
  const DictationState focusMoved = after(finalising(), {Signal::focusChanged()});
  const DictationState windowClosed = after(finalising(), {Signal::targetWindowDied()});
  const DictationState noTarget = after(listeningHeard(), {Signal::keyUp(kPressAt + 2)});
  const Effects keptHello = {stop, close, Effect::storeInHistory("Hello", true)};
  // A commit while held is only stored, trimmed, and is inserted after release. A blank commit at
  // any point settles as nothing heard, even after an earlier non-blank one, because the latest
  // commit replaces what was stored.
  expectTransitions({
      {"blank commit while held",
       listening(),
       Signal::committed(" \n\t "),
       Phase::settled(Outcome::nothingHeard()),
       {stop, close},
       1},
      {"commit while held is only stored",
       listening(),
       Signal::committed(" Hello "),
       Phase::listening(),
       {}},
      {"commit after release",
       finalising(),
       Signal::committed(" Hello\n"),
       Phase::inserting(),
       {Effect::insert("Hello")}},
      {"focus moved", focusMoved, Signal::committed("Hello"),
       Phase::settled(Outcome::heldBack(HoldBackReason::focusMoved)), keptHello, 1},
      {"window closed", windowClosed, Signal::committed("Hello"),
       Phase::settled(Outcome::heldBack(HoldBackReason::focusMoved)), keptHello, 1},
      {"target never resolved", noTarget, Signal::committed("Hello"),
       Phase::settled(Outcome::heldBack(HoldBackReason::focusMoved)), keptHello, 1},
      {"blank commit after a stored one",
       after(listening(), {Signal::committed("Hello"), Signal::keyUp(kPressAt + 2)}),
       Signal::committed(" "),
       Phase::settled(Outcome::nothingHeard()),
       {stop, close},
       1},
      {"commit after the take",
       settled(),
       Signal::committed("Hello"),
       Phase::settled(Outcome::cancelled()),
       {}},
      {"partial while finishing is ignored",
       finalising(),
       Signal::partial("x"),
       Phase::finalising(),
       {}},
  });
  DictationState held = listening();
  held.reduce(Signal::committed(" Hello "));
  // The stored commit is trimmed and becomes the partial text.
  EXPECT_EQ(held.partial(), "Hello");
}

TEST(DictationState, InsertionResultsSettleTheTake) {
  const Effects keptHello = {Effect::storeInHistory("Hello", true)};
  // Successful writes store nothing. A refused password field also stores nothing. Every other
  // failure keeps the text in history as incomplete. Both no-op and unmeasurable results count as
  // insertion failures, and results outside inserting are ignored.
  expectTransitions({
      {"accessibility",
       inserting(),
       Signal::insertionResult(InsertionResult::wroteViaAccessibility()),
       Phase::settled(Outcome::inserted(DictationState::Mechanism::accessibility)),
       {},
       1},
      {"pasteboard",
       inserting(),
       Signal::insertionResult(InsertionResult::wroteViaPasteboard()),
       Phase::settled(Outcome::inserted(DictationState::Mechanism::pasteboard)),
       {},
       1},
      {"password field keeps nothing",
       inserting(),
       Signal::insertionResult(InsertionResult::refusedSecureField()),
       Phase::settled(Outcome::heldBack(HoldBackReason::secureField)),
       {},
       1},
      {"not editable", inserting(), Signal::insertionResult(InsertionResult::refusedNotEditable()),
       Phase::settled(Outcome::heldBack(HoldBackReason::notEditable)), keptHello, 1},
      {"no-op", inserting(), Signal::insertionResult(InsertionResult::noOp()),
       Phase::settled(Outcome::heldBack(HoldBackReason::insertionFailed)), keptHello, 1},
      {"unmeasurable", inserting(), Signal::insertionResult(InsertionResult::unmeasurable()),
       Phase::settled(Outcome::heldBack(HoldBackReason::insertionFailed)), keptHello, 1},
      {"failed", inserting(), Signal::insertionResult(InsertionResult::failed("no target")),
       Phase::settled(Outcome::heldBack(HoldBackReason::insertionFailed)), keptHello, 1},
      {"outside insertion",
       listening(),
       Signal::insertionResult(InsertionResult::wroteViaAccessibility()),
       Phase::listening(),
       {}},
  });
}

TEST(DictationState, FailuresCancelsAndTimeoutsEndTheTake) {
  const Effects keptHel = {stop, close, Effect::storeInHistory("hel", true)};
  const std::string quota = "Dictation has used up this account's transcription quota.";
  // Socket failures settle as connectionDropped when the code is absent or empty. They are ignored
  // for throttled commits, quiet audio, and unknown codes with no text. quota_exceeded maps to a
  // failed outcome with a fixed message. History is stored only when a partial exists. A commit
  // timeout counts only after release; escape, an unavailable target and a device change count
  // only while the key is held.
  expectTransitions({
      {"connection dropped while held", listeningHeard(), Signal::socketFailed(std::nullopt, "EOF"),
       Phase::settled(Outcome::heldBack(HoldBackReason::connectionDropped)), keptHel, 1},
      {"connection dropped while finishing", finalising(), Signal::socketFailed("", std::nullopt),
       Phase::settled(Outcome::heldBack(HoldBackReason::connectionDropped)), keptHel, 1},
      {"connection dropped before any text",
       arming(),
       Signal::socketFailed(std::nullopt, std::nullopt),
       Phase::settled(Outcome::heldBack(HoldBackReason::connectionDropped)),
       {stop, close},
       1},
      {"throttled commit is ignored",
       listening(),
       Signal::socketFailed("commit_throttled", "slow"),
       Phase::listening(),
       {}},
      {"quiet audio is ignored",
       finalising(),
       Signal::socketFailed("insufficient_audio_activity", "quiet"),
       Phase::finalising(),
       {}},
      {"unknown code without text is ignored",
       listening(),
       Signal::socketFailed("brand_new", std::nullopt),
       Phase::listening(),
       {}},
      {"service failure",
       listening(),
       Signal::socketFailed("quota_exceeded", std::nullopt),
       Phase::settled(Outcome::failed(quota)),
       {stop, close},
       1},
      {"failure after the take",
       settled(),
       Signal::socketFailed(std::nullopt, "EOF"),
       Phase::settled(Outcome::cancelled()),
       {}},
      {"failure while typing",
       inserting(),
       Signal::socketFailed(std::nullopt, "EOF"),
       Phase::inserting(),
       {}},
      {"commit timed out", finalising(), Signal::commitTimedOut(),
       Phase::settled(Outcome::heldBack(HoldBackReason::commitTimedOut)), keptHel, 1},
      {"commit time-out while held", listening(), Signal::commitTimedOut(), Phase::listening(), {}},
      {"escape",
       listening(),
       Signal::escapePressed(),
       Phase::settled(Outcome::cancelled()),
       {stop, close},
       1},
      {"escape after release", finalising(), Signal::escapePressed(), Phase::finalising(), {}},
      {"target unavailable",
       arming(),
       Signal::targetUnavailable(),
       Phase::settled(Outcome::failed("Could not tell which field to type into.")),
       {stop, close},
       1},
      {"target unavailable after release",
       finalising(),
       Signal::targetUnavailable(),
       Phase::finalising(),
       {}},
      {"input device changed", listeningHeard(), Signal::inputDeviceChanged(),
       Phase::settled(Outcome::heldBack(HoldBackReason::connectionDropped)), keptHel, 1},
      {"input device changed after release",
       finalising(),
       Signal::inputDeviceChanged(),
       Phase::finalising(),
       {}},
  });
}

TEST(DictationState, LevelFramesRaiseAndClearTheWarnings) {
  DictationState state = listening();
  // At 0.5 s a 0.0005 level is not yet a warning, but at 0.7 s it raises noSound and announces it
  // once. Later silent frames announce nothing.
  EXPECT_EQ(state.reduce(Signal::audioFrame(0.0005f, kPressAt + 0.5)), Effects{});
  EXPECT_EQ(state.warning(), std::nullopt);
  EXPECT_EQ(state.reduce(Signal::audioFrame(0.0005f, kPressAt + 0.7)),
            Effects{Effect::announce("No sound from the microphone")});
  EXPECT_EQ(state.warning(), Warning::noSound);
  EXPECT_EQ(state.reduce(Signal::audioFrame(0.0f, kPressAt + 1.5)), Effects{});
  EXPECT_EQ(state.reduce(Signal::audioFrame(0.0f, kPressAt + 165)), Effects{});
  EXPECT_EQ(state.warning(), Warning::noSound) << "never replaced by the cap warning";
  // The first audible frame, here 0.001, clears noSound; because 165.1 s is late in the take,
  // capApproaching takes its place, and noSound never comes back.
  EXPECT_EQ(state.reduce(Signal::audioFrame(0.001f, kPressAt + 165.1)), Effects{});
  EXPECT_EQ(state.warning(), Warning::capApproaching);
  EXPECT_EQ(state.reduce(Signal::audioFrame(0.0f, kPressAt + 166)), Effects{});
  EXPECT_EQ(state.warning(), Warning::capApproaching) << "no-sound does not return in the take";

  // In a take that heard sound, the cap warning appears at 160 s but not at 159.9 s.
  DictationState loud = listening();
  loud.reduce(Signal::audioFrame(0.5f, kPressAt + 0.2));
  EXPECT_EQ(loud.reduce(Signal::audioFrame(0.0f, kPressAt + 1)), Effects{});
  EXPECT_EQ(loud.reduce(Signal::audioFrame(0.0f, kPressAt + 159.9)), Effects{});
  EXPECT_EQ(loud.warning(), std::nullopt);
  loud.reduce(Signal::audioFrame(0.0f, kPressAt + 160));
  EXPECT_EQ(loud.warning(), Warning::capApproaching);

  // No warning is raised once the key is released.
  DictationState released = finalising();
  EXPECT_EQ(released.reduce(Signal::audioFrame(0.0f, kPressAt + 5)), Effects{});
  EXPECT_EQ(released.warning(), std::nullopt);

  // The next take starts afresh: the latch and what was heard belong to one take.
  DictationState next = after(state, {Signal::escapePressed(), Signal::keyDown(kPressAt + 200)});
  // The new take announces noSound again, so the latch is reset when a take starts.
  EXPECT_EQ(next.reduce(Signal::audioFrame(0.0f, kPressAt + 200.8)),
            Effects{Effect::announce("No sound from the microphone")});
}

TEST(DictationState, EndOfTakeClearsTheTakeAndAcknowledgeReturnsToReadiness) {
  // A silent frame at 1 s raises noSound, and the device change then ends the take.
  DictationState state = after(listeningHeard(), {Signal::audioFrame(0.0f, kPressAt + 1)});
  ASSERT_EQ(state.warning(), Warning::noSound);
  state.reduce(Signal::inputDeviceChanged());
  // Ending the take clears the partial, the warning and the held-key flag.
  EXPECT_EQ(state.partial(), "");
  EXPECT_EQ(state.warning(), std::nullopt);
  EXPECT_FALSE(state.isMidPress());

  // Acknowledge leaves a settled phase for the current readiness phase and does nothing in any
  // other phase, including inserting.
  state.acknowledge();
  EXPECT_EQ(state.phase(), Phase::armed());
  state.acknowledge();
  EXPECT_EQ(state.phase(), Phase::armed()) << "acknowledge outside settled does nothing";

  DictationState typing = inserting();
  EXPECT_TRUE(typing.isInserting());
  typing.acknowledge();
  EXPECT_EQ(typing.phase(), Phase::inserting());
}

TEST(DictationState, DescribesPhasesAndResultsForLogLines) {
  struct Case {
    std::string description;
    std::string expected;
  };
  // Descriptions nest outcome inside phase, and failure text is quoted with newlines escaped, so a
  // log line stays one line.
  const Case cases[] = {
      {Phase::idle().description(), "idle"},
      {Phase::blocked(Block::notEnabled).description(), "blocked(notEnabled)"},
      {Phase::settled(Outcome::inserted(DictationState::Mechanism::pasteboard)).description(),
       "settled(inserted(via: pasteboard))"},
      {Phase::settled(Outcome::heldBack(HoldBackReason::focusMoved)).description(),
       "settled(heldBack(focusMoved))"},
      {Phase::settled(Outcome::failed("Dictation failed (x\ny).")).description(),
       "settled(failed(\"Dictation failed (x\\ny).\"))"},
      {InsertionResult::failed("no target").description(), "failed(\"no target\")"},
      {InsertionResult::refusedNotEditable().description(), "refusedNotEditable"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.description, c.expected);
}

}  // namespace
}  // namespace quorvane
