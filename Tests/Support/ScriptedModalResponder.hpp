// Answers alerts and open panels in tests: each one presented takes the next scripted step, which
// may answer at once (`respond`), or arrange for a later answer (post work, advance the manual
// clock) so a test can watch the main loop run while the alert is up. Every presented alert's dump
// is kept, in order. An alert presented with no step left, or a modal session that runs dry
// before its answer, fails the running test (and the alert then takes its safe answer).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSModalResponder.hpp"
#include "Platform/AppKit/NSOpenPanel.hpp"

namespace quorvane::test {

class ScriptedModalResponder final : public appkit::NSModalResponder {
 public:
  using AlertStep = std::function<void(appkit::NSAlert&)>;
  using PanelStep = std::function<void(appkit::NSOpenPanel&)>;

  // The next alert gets this step.
  void then(AlertStep step) { alertSteps_.push_back(std::move(step)); }
  // The next alert is answered with the button of this title (failing the test when there is none).
  void thenChoose(std::string buttonTitle);
  // The next alert's accessory text field gets the text, then the button is chosen.
  void thenType(std::string text, std::string buttonTitle);
  void thenPanel(PanelStep step) { panelSteps_.push_back(std::move(step)); }

  const std::vector<std::string>& alertDumps() const { return alertDumps_; }
  std::size_t pendingSteps() const { return alertSteps_.size() + panelSteps_.size(); }

  void present(appkit::NSAlert& alert) override;
  void present(appkit::NSOpenPanel& panel) override;
  bool waitForAnswer(MainLoop& loop) override;

 private:
  std::deque<AlertStep> alertSteps_;
  std::deque<PanelStep> panelSteps_;
  std::vector<std::string> alertDumps_;
};

}  // namespace quorvane::test
