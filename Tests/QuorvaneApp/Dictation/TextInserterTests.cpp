/*
 * Exercises TextInserter, which snapshots the focused accessibility element of the frontmost
 * application and then inserts a dictated transcript in one of two ways: by writing it through
 * accessibility, or by putting it on the pasteboard and posting Command-V. The fixture wires
 * shared fakes for trust, running applications, elements, secure input, the pasteboard and the
 * event poster into inserters that run on a main-loop harness, and tests move its clock forward.
 * Table-driven cases run under SCOPED_TRACE. Because the fakes persist across cases, each loop
 * resets the state it depends on.
 */
#include "QuorvaneApp/Dictation/TextInserter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/FakeAXUIElements.hpp"
#include "Support/FakeAccessibilityTrust.hpp"
#include "Support/FakeEventPoster.hpp"
#include "Support/FakeInputState.hpp"
#include "Support/FakePasteboard.hpp"
#include "Support/MainLoopHarness.hpp"

// Designated initializers name only the fields a case sets; the rest keep their defaults on
// purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane {
namespace {

using namespace input;
using InsertionResult = DictationState::InsertionResult;
using test::FakeAXUIElements;

constexpr std::int32_t kPid = 4242;

// Builds one pasteboard item whose types keep the order given, so tests can fill the pasteboard
// the way another application would and compare it afterwards.
NSPasteboardItem item(std::vector<std::pair<std::string, std::string>> types) {
  NSPasteboardItem result;
  for (auto& [type, bytes] : types) result.types.emplace_back(type, Data(std::string_view(bytes)));
  return result;
}

class TextInserterTest : public ::testing::Test {
 protected:
  TextInserterTest() {
    trust->setTrusted(true);
    applications->frontmost = NSRunningApplication{kPid, "Editor"};
    // The text is read at keyDown because the pasteboard is later put back; reading it afterwards
    // would show the restored contents instead of what the paste delivered.
    poster->onPost = [this](std::int32_t, const CGEvent& event) {
      if (event.type == CGEventType::keyDown)
        pastedText = pasteboard->stringForType(NSPasteboardTypeString);
    };
  }

  // A fresh inserter is built on each call, but every one shares the fixture's fakes, so the
  // pasteboard, elements and poster carry state from one call to the next.
  TextInserter inserter() {
    return TextInserter(harness.loop(), {harness.clock(), trust, applications, elements,
                                         secureInput, pasteboard, poster});
  }
  // Registers the field with the fake elements and returns a target with no failure reason, as a
  // successful snapshot would.
  TextInserter::Target targetOn(FakeAXUIElements::Field field) {
    return {elements->addField(std::move(field)), kPid, std::nullopt};
  }

  test::MainLoopHarness harness;
  const std::shared_ptr<test::FakeAccessibilityTrust> trust =
      std::make_shared<test::FakeAccessibilityTrust>();
  const std::shared_ptr<test::FakeRunningApplications> applications =
      std::make_shared<test::FakeRunningApplications>();
  const std::shared_ptr<FakeAXUIElements> elements = std::make_shared<FakeAXUIElements>();
  const std::shared_ptr<test::FakeSecureEventInput> secureInput =
      std::make_shared<test::FakeSecureEventInput>();
  const std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
  const std::shared_ptr<test::FakeEventPoster> poster = std::make_shared<test::FakeEventPoster>();
  // What the target application found on the pasteboard when Command-V arrived.
  std::optional<std::string> pastedText;
};

// When a focus query fails, the reason names the application if it has a name and falls back to
// "pid 4242" if it has none; either way it carries the raw error code.
TEST_F(TextInserterTest, SnapshotsTheFocusedElementOrSaysWhyThereIsNone) {
  const AXUIElementRef field = elements->addField({});
  struct Case {
    const char* name;
    bool trusted;
    std::optional<NSRunningApplication> frontmost;
    FakeAXUIElements::Focus focus;
    TextInserter::Snapshot expected;
  };
  const Case cases[] = {
      {"not trusted",
       false,
       NSRunningApplication{kPid, "Editor"},
       {field},
       TextInserter::SnapshotFailure::notTrusted},
      {"no frontmost application",
       true,
       std::nullopt,
       {field},
       TextInserter::SnapshotFailure::timedOutOrUnavailable},
      {"focused field",
       true,
       NSRunningApplication{kPid, "Editor"},
       {field},
       TextInserter::Target{field, kPid, std::nullopt}},
      {"no value",
       true,
       NSRunningApplication{kPid, "Editor"},
       {std::nullopt, kAXErrorNoValue},
       TextInserter::Target{std::nullopt, kPid, "AXFocusedUIElement on Editor returned -25212"}},
      {"nameless, success without a value",
       true,
       NSRunningApplication{kPid, std::nullopt},
       {std::nullopt, kAXErrorSuccess},
       TextInserter::Target{std::nullopt, kPid, "AXFocusedUIElement on pid 4242 returned 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trust->setTrusted(c.trusted);
    applications->frontmost = c.frontmost;
    elements->setFocus(kPid, c.focus);
    // setFocus replaces the focus for kPid, so each case sees only its own focus even though the
    // fakes persist.
    EXPECT_EQ(inserter().snapshotTarget(), c.expected);
  }
  // The application and the focused element each got the messaging timeout.
  ASSERT_GE(elements->timeouts().size(), 2u);
  // Both timeouts are 0.25 seconds, and the application's is set before the focused element's. The
  // first two entries come from the first case that gets as far as querying accessibility.
  EXPECT_EQ(elements->timeouts()[0], std::make_pair(elements->createApplication(kPid), 0.25f));
  EXPECT_EQ(elements->timeouts()[1], std::make_pair(field, 0.25f));
}

// Rule order: secure input with no element refuses; a secure role or subrole refuses; a selection
// that cannot be set, or whose check errors, is not editable; an unreadable selection falls back
// to a paste; a selected range refuses. The text is trimmed, and a space joins it to existing
// text, so "Hi" with the caret at {2,0} becomes "Hi hello". A failed or swallowed write pastes
// instead. A stale or unreadable count leaves the write in place, but a paste follows anyway.
TEST_F(TextInserterTest, InsertionRulesDecideInOrder) {
  using Field = FakeAXUIElements::Field;
  using Write = FakeAXUIElements::Write;
  using Count = FakeAXUIElements::Count;
  struct Case {
    const char* name;
    std::optional<Field> field;  // none: no focused element
    bool secureInput;
    std::string text;
    InsertionResult expected;
    std::string fieldAfter;
    bool pasted;
  };
  const Field hi{.value = "Hi", .selection = {2, 0}};
  const Case cases[] = {
      {"no element, secure input on", std::nullopt, true, "hello",
       InsertionResult::refusedSecureField(), "", false},
      {"no element", std::nullopt, false, "hello", InsertionResult::wroteViaPasteboard(), "", true},
      {"secure by subrole", Field{.subrole = "AXSecureTextField"}, false, "hello",
       InsertionResult::refusedSecureField(), "", false},
      {"secure by role", Field{.role = "AXSecureTextField", .subrole = std::nullopt}, false,
       "hello", InsertionResult::refusedSecureField(), "", false},
      {"secure by role, another subrole",
       Field{.role = "AXSecureTextField", .subrole = "AXSearchField"}, false, "hello",
       InsertionResult::refusedSecureField(), "", false},
      {"selection not settable", Field{.selectedTextSettable = false}, false, "hello",
       InsertionResult::refusedNotEditable(), "", false},
      {"settable test fails", Field{.settableError = kAXErrorCannotComplete}, false, "hello",
       InsertionResult::refusedNotEditable(), "", false},
      {"selection unreadable", Field{.value = "Hi", .selectionReadable = false}, false, "hello",
       InsertionResult::wroteViaPasteboard(), "Hi", true},
      {"text selected", Field{.value = "Hi", .selection = {0, 2}}, false, "hello",
       InsertionResult::refusedNotEditable(), "Hi", false},
      {"empty field", Field{}, false, " hello\n", InsertionResult::wroteViaAccessibility(), "hello",
       false},
      {"after text", hi, false, "hello", InsertionResult::wroteViaAccessibility(), "Hi hello",
       false},
      {"blank after preparing", hi, false, " \n\t ", InsertionResult::noOp(), "Hi", false},
      {"write fails", Field{.value = "Hi", .selection = {2, 0}, .write = Write::fails}, false,
       "hello", InsertionResult::wroteViaPasteboard(), "Hi", true},
      {"write swallowed", Field{.value = "Hi", .selection = {2, 0}, .write = Write::ignored}, false,
       "hello", InsertionResult::wroteViaPasteboard(), "Hi", true},
      {"count stale", Field{.value = "Hi", .selection = {2, 0}, .count = Count::stale}, false,
       "hello", InsertionResult::wroteViaPasteboard(), "Hi hello", true},
      {"count unreadable", Field{.value = "Hi", .selection = {2, 0}, .count = Count::unreadable},
       false, "hello", InsertionResult::wroteViaPasteboard(), "Hi hello", true},
      {"count unreadable after the write",
       Field{.value = "Hi", .selection = {2, 0}, .count = Count::unreadableAfterWrite}, false,
       "hello", InsertionResult::wroteViaPasteboard(), "Hi hello", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    secureInput->enabled = c.secureInput;
    poster->posted.clear();
    pastedText.reset();
    const TextInserter::Target target =
        c.field ? targetOn(*c.field) : TextInserter::Target{std::nullopt, kPid, "no focus"};
    EXPECT_EQ(inserter().insert(c.text, target), c.expected);
    if (target.element) {
      EXPECT_EQ(elements->field(*target.element).value, c.fieldAfter);
    }
    // A paste is exactly one keyDown and one keyUp; every other path posts nothing.
    EXPECT_EQ(poster->posted.size(), c.pasted ? 2u : 0u);
    // A paste carries the transcript itself, never the space meant for the field.
    EXPECT_EQ(pastedText, c.pasted ? std::optional<std::string>("hello") : std::nullopt);
    // Moving one second on lets the previous case's pasteboard restore finish before the next case
    // writes.
    harness.advance(1);
  }
}

// The write cannot be verified and the paste cannot be posted, so neither path confirms anything.
// Without an element, the same refused source gives failed instead.
TEST_F(TextInserterTest, AnUnverifiableWriteWhosePasteFailsIsUnmeasurable) {
  poster->refusesSource = true;
  const TextInserter::Target target =
      targetOn({.value = "Hi", .selection = {2, 0}, .count = FakeAXUIElements::Count::unreadable});
  EXPECT_EQ(inserter().insert("hello", target), InsertionResult::unmeasurable());
}

// Both events go to the target pid from the combined session state source.
TEST_F(TextInserterTest, PastePostsCommandVToTheTargetAndRestoresEveryItemAfterTheWindow) {
  const std::vector<NSPasteboardItem> before = {
      item({{"public.png", "\x89PNG"}}),
      item({{"public.rtf", "{\\rtf1 x}"}, {std::string(NSPasteboardTypeString), "x"}})};
  pasteboard->writeFromAnotherApplication(before);
  EXPECT_EQ(inserter().insert("dictated", {std::nullopt, kPid, "no focus"}),
            InsertionResult::wroteViaPasteboard());
  const std::vector<std::pair<std::int32_t, CGEvent>> commandV = {
      {kPid, {CGEventType::keyDown, 9, kCGEventFlagMaskCommand}},
      {kPid, {CGEventType::keyUp, 9, kCGEventFlagMaskCommand}}};
  EXPECT_EQ(poster->posted, commandV);
  EXPECT_EQ(poster->sources,
            std::vector<CGEventSourceStateID>{CGEventSourceStateID::combinedSessionState});
  EXPECT_EQ(pastedText, "dictated");

  // At 0.59 s the transcript is still on the pasteboard, and by 0.65 s every earlier item is back.
  // The later check shows the restore happens once and then stays.
  harness.advance(0.59);
  EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), "dictated");
  harness.advance(0.06);
  EXPECT_EQ(pasteboard->pasteboardItems(), before);
  harness.advance(1);
  EXPECT_EQ(pasteboard->pasteboardItems(), before);
}

// A copy made by another application at 0.3 s survives the window, so the restore does not
// overwrite what it did not put there.
TEST_F(TextInserterTest, WhatAnotherApplicationCopiesDuringTheWindowStays) {
  pasteboard->writeFromAnotherApplication({item({{std::string(NSPasteboardTypeString), "old"}})});
  EXPECT_EQ(inserter().insert("dictated", {std::nullopt, kPid, "no focus"}),
            InsertionResult::wroteViaPasteboard());
  harness.advance(0.3);
  const std::vector<NSPasteboardItem> newer = {
      item({{std::string(NSPasteboardTypeString), "newer"}})};
  pasteboard->writeFromAnotherApplication(newer);
  harness.advance(1);
  EXPECT_EQ(pasteboard->pasteboardItems(), newer);
}

// refuseWrites(1) refuses only the next write. In both cases the pasteboard matches its earlier
// contents with no time advanced, and no events are posted.
TEST_F(TextInserterTest, APasteThatCannotGoAheadPutsThePasteboardBackAtOnce) {
  struct Case {
    const char* name;
    int refusedWrites;
    bool refusesSource;
    InsertionResult expected;
  };
  const Case cases[] = {
      {"write refused", 1, false, InsertionResult::failed("could not write to the pasteboard")},
      {"no event source", 0, true, InsertionResult::failed("could not synthesise a paste")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<NSPasteboardItem> before = {item({{"public.png", "\x89PNG"}})};
    pasteboard->writeFromAnotherApplication(before);
    pasteboard->refuseWrites(c.refusedWrites);
    poster->refusesSource = c.refusesSource;
    EXPECT_EQ(inserter().insert("dictated", {std::nullopt, kPid, "no focus"}), c.expected);
    EXPECT_EQ(pasteboard->pasteboardItems(), before);
    EXPECT_TRUE(poster->posted.empty());
  }
}

}  // namespace
}  // namespace quorvane
