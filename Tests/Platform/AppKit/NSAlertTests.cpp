/*
 * Drives alerts and open panels on a headless desktop whose modal responder answers them with
 * queued steps. A modal run nests a session that keeps running posted work and timers until an
 * answer arrives. Without a responder, an alert answers its safe button, its only button, or
 * aborts, while a sheet answers cancel only later, on a settle. Sheets report through a completion
 * handler and never inside the begin call.
 */
#include "Platform/AppKit/NSAlert.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/AppKit/NSOpenPanel.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/WindowPainter.hpp"
#include "Platform/Dispatch/OneShotTimer.hpp"
#include "Support/HeadlessAppKit.hpp"

namespace quorvane::appkit {
namespace {

// A two-button alert whose safe button is the first, so answering the second is a deliberate
// choice.
std::shared_ptr<NSAlert> quitQuestion() {
  auto alert = NSAlert::create();
  alert->setMessageText("Stop recording and quit?");
  alert->addButton("Keep Recording");
  alert->addButton("Stop and Quit");
  alert->setSafeButtonTitle("Keep Recording");
  return alert;
}

TEST(NSAlertModal, NestedSessionRunsPostedWorkAndTimersBeforeTheAnswer) {
  test::HeadlessAppKit desktop;
  std::vector<std::string> events;
  // Fires once the harness clock has moved 1.0 forward.
  OneShotTimer timer(desktop.harness.loop(), desktop.harness.clock(), 1.0,
                     [&events] { events.push_back("timer"); });
  desktop.harness.settle();
  desktop.responder->then([&](NSAlert& alert) {
    events.push_back("shown");
    // The answer comes later: from work posted while the alert is up, after the clock moved.
    desktop.harness.loop().post([&events] { events.push_back("posted"); });
    // Advancing the clock here fires the timer before "answered" is logged, giving the order
    // shown, timer, answered.
    desktop.harness.loop().post([&desktop, &events, &alert] {
      desktop.harness.advance(1.0);
      events.push_back("answered");
      // "Stop and Quit" is the second button added, so runModal returns NSAlertSecondButtonReturn.
      alert.respond(*alert.responseForButton("Stop and Quit"));
    });
  });
  const NSModalResponse response = quitQuestion()->runModal();
  EXPECT_EQ(response, NSAlertSecondButtonReturn);
  EXPECT_EQ(events, (std::vector<std::string>{"shown", "posted", "timer", "answered"}));
  // The nested session has ended, so no modal level is left open.
  EXPECT_EQ(desktop.app->modalDepth(), 0);
}

TEST(NSAlertModal, WithoutAResponderTheSafeButtonAnswersNeverTheFirst) {
  test::HeadlessAppKit desktop;
  // With no responder, runModal has to pick an answer by itself.
  desktop.app->setModalResponder(nullptr);
  struct Case {
    const char* name;
    std::vector<std::string> buttons;
    std::optional<std::string> safe;
    NSModalResponse expected;
  };
  // Two buttons with none named safe abort rather than fall back to the first. A single button is
  // taken as the answer.
  const Case cases[] = {
      {"safe first", {"Keep Recording", "Stop and Quit"}, "Keep Recording", NSAlertFirstButtonReturn},
      {"safe second", {"Switch & Relaunch", "Cancel"}, "Cancel", NSAlertSecondButtonReturn},
      {"no safe named", {"Quit Anyway", "Wait"}, std::nullopt, NSModalResponseAbort},
      {"single button", {"OK"}, std::nullopt, NSAlertFirstButtonReturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto alert = NSAlert::create();
    for (const auto& title : c.buttons) alert->addButton(title);
    if (c.safe) alert->setSafeButtonTitle(*c.safe);
    EXPECT_EQ(alert->runModal(), c.expected);
  }
}

TEST(NSAlertModal, AccessoryFieldIsFirstResponderAndItsTextReadsBack) {
  test::HeadlessAppKit desktop;
  auto alert = NSAlert::create();
  alert->setAlertStyle(NSAlertStyle::informational);
  alert->setMessageText("Custom server");
  alert->setInformativeText("The base URL to test against \u2014 a preview deployment, or a local dev server.");
  alert->addButton("Continue");
  alert->addButton("Cancel");
  auto field = NSTextField::textFieldWithString("https://old.example");
  field->setFrame(NSRect(0, 0, 280, 24));
  field->setPlaceholderString("https://preview.example");
  alert->setAccessoryView(field);
  // Answers the first run at once. thenType queues the step for the second run, so each runModal
  // consumes one responder step in order.
  desktop.responder->then([](NSAlert& shown) {
    EXPECT_EQ(shown.window()->firstResponder(), shown.accessoryView());
    WindowPainter::writePNG(*shown.window(),
                            std::filesystem::path(QUORVANE_ARTIFACTS_DIR) / "AppKit" / "prompt-alert.png", 2);
    shown.respond(NSAlertFirstButtonReturn);
  });
  desktop.responder->thenType("https://new.example", "Continue");
  EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn);
  EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn);
  EXPECT_EQ(field->stringValue(), "https://new.example");
  // The last dump was taken when the second run showed the alert, before typing, so it still holds
  // the old text.
  EXPECT_NE(desktop.responder->alertDumps().back().find("NSTextField \"https://old.example\" editable"),
            std::string::npos);
}

TEST(NSAlertSheet, CompletionComesWithTheAnswerWithoutBlocking) {
  test::HeadlessAppKit desktop;
  auto window = NSWindow::create(NSRect(0, 0, 600, 400), NSWindowStyleMask::titled);
  std::shared_ptr<NSAlert> pending;
  // Keeps the alert alive past the block below and leaves the sheet unanswered.
  desktop.responder->then([&pending](NSAlert& alert) { pending = alert.shared_from_this(); });
  std::optional<NSModalResponse> answer;
  {
    auto alert = NSAlert::create();
    alert->setMessageText("Could not save the download");
    alert->addButton("OK");
    alert->beginSheetModal(window, [&answer](NSModalResponse r) { answer = r; });
  }
  EXPECT_FALSE(answer);
  EXPECT_TRUE(window->attachedSheet());
  // The user clicks the default button by pressing Return in the sheet.
  EXPECT_TRUE(pending->window()->sendKeyDown(NSEvent::keyDown("\r", NSEventModifierFlags::none)));
  EXPECT_EQ(answer, NSAlertFirstButtonReturn);
  // The sheet is detached once it has answered.
  EXPECT_FALSE(window->attachedSheet());
}

TEST(NSOpenPanelChoice, ConfirmedChoiceCarriesFilesAndNoOneToAskCancelsLater) {
  test::HeadlessAppKit desktop;
  auto panel = NSOpenPanel::create();
  panel->setCanChooseDirectories(true);
  // Plays the user: the responder picks one file and confirms.
  desktop.responder->thenPanel([](NSOpenPanel& shown) {
    EXPECT_TRUE(shown.canChooseDirectories());
    shown.setURLs({URL::fromString("file:///home/me/notes.txt").value()});
    shown.respond(NSModalResponseOK);
  });
  EXPECT_EQ(panel->runModal(), NSModalResponseOK);
  ASSERT_EQ(panel->urls().size(), 1u);
  EXPECT_EQ(panel->urls()[0].absoluteString(), "file:///home/me/notes.txt");

  desktop.app->setModalResponder(nullptr);
  auto window = NSWindow::create(NSRect(0, 0, 600, 400), NSWindowStyleMask::titled);
  std::optional<NSModalResponse> answer;
  // With no responder, the cancel arrives on the next settle, not inside beginSheetModal.
  NSOpenPanel::create()->beginSheetModal(window, [&answer](NSModalResponse r) { answer = r; });
  EXPECT_FALSE(answer);  // never inside the call
  desktop.harness.settle();
  EXPECT_EQ(answer, NSModalResponseCancel);
}

}  // namespace
}  // namespace quorvane::appkit
