/*
 * Scripts answers to modals: each presented alert or panel pops the next queued step, front first.
 * A modal with no step left fails the test but still gets an answer, so the code under test can go
 * on.
 */
#include "Support/ScriptedModalResponder.hpp"

#include <gtest/gtest.h>

#include "Platform/AppKit/NSTextField.hpp"

namespace quorvane::test {

void ScriptedModalResponder::thenChoose(std::string buttonTitle) {
  then([title = std::move(buttonTitle)](appkit::NSAlert& alert) {
    const auto response = alert.responseForButton(title);
    // Without a button of that title the alert is left unanswered here.
    if (!response) {
      ADD_FAILURE() << "the alert \"" << alert.messageText() << "\" has no button \"" << title << "\"";
      return;
    }
    alert.respond(*response);
  });
}

void ScriptedModalResponder::thenType(std::string text, std::string buttonTitle) {
  then([text = std::move(text), title = std::move(buttonTitle)](appkit::NSAlert& alert) {
    auto field = std::dynamic_pointer_cast<appkit::NSTextField>(alert.accessoryView());
    if (!field) {
      ADD_FAILURE() << "the alert \"" << alert.messageText() << "\" has no text field";
      return;
    }
    field->setStringValue(text);
    if (const auto response = alert.responseForButton(title)) alert.respond(*response);
  });
}

void ScriptedModalResponder::present(appkit::NSAlert& alert) {
  // Kept before any step runs, so unexpected alerts are dumped too.
  alertDumps_.push_back(alert.dump());
  if (alertSteps_.empty()) {
    ADD_FAILURE() << "unexpected alert:\n" << alert.dump();
    alert.respond(alert.safeResponse());
    return;
  }
  // Moved out and popped before it runs, so a step that queues further steps or presents another
  // alert sees the queue without itself.
  AlertStep step = std::move(alertSteps_.front());
  alertSteps_.pop_front();
  step(alert);
}

void ScriptedModalResponder::present(appkit::NSOpenPanel& panel) {
  if (panelSteps_.empty()) {
    ADD_FAILURE() << "unexpected open panel";
    panel.respond(appkit::NSModalResponseCancel);
    return;
  }
  PanelStep step = std::move(panelSteps_.front());
  panelSteps_.pop_front();
  step(panel);
}

bool ScriptedModalResponder::waitForAnswer(MainLoop&) {
  // Nothing is ready and nothing can become ready without the test: waiting would hang.
  ADD_FAILURE() << "a modal alert or panel was left unanswered";
  return false;
}

}  // namespace quorvane::test
