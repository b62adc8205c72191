// A signed-in coordinator over the loopback service whose upcoming meetings the test writes, with
// the notification centre scripted and every render's upcoming snapshot recorded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeService/FakeQuorvaneService.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/FakeUserNotificationCenter.hpp"
#include "Support/ManualClock.hpp"

namespace quorvane::test {

// Records what every render saw; the dictation port is told of every render.
class RenderLog final : public DictationPort {
 public:
  struct Render {
    MacCaptureState::UpcomingSnapshot upcoming;
    std::size_t briefInputs = 0;
  };
  void setEnabled(bool) override {}
  void refreshPermissions() override {}
  void setMeetingCapturing(bool) override {
    if (delegate)
      renders.push_back(
          {delegate->captureState().upcoming, delegate->briefInputsByEventID().size()});
  }
  AppDelegate* delegate = nullptr;
  std::vector<Render> renders;
};

class UpcomingRig {
 public:
  // Seconds after the harness clock's start.
  static MacUpcomingEventDTO event(std::string id, double startsIn);
  static FakeReply envelope(const RecordedRequest& request, std::string_view dataJSON);

  explicit UpcomingRig(std::function<void(AppDelegate::Dependencies&)> customise = nullptr);
  ~UpcomingRig();

  AppDelegate& delegate() { return *h.delegate; }
  Date now() const { return h.loop.clock()->now(); }
  // Every later upcoming request is answered with these events (status ok).
  void answerUpcoming(std::vector<MacUpcomingEventDTO> events);
  // Signed in, launched, and the launch's refresh finished.
  void launchSignedIn();
  // One refresh, to its end.
  void refresh();
  // Runs the task to its end while the service answers.
  void runToEnd(Task<void> task);
  // A brief request waiting in the centre, due in an hour.
  void addPendingRequest(std::string identifier);
  // The routes of the web application's requests of the upcoming family, in arrival order.
  std::vector<FakeRoute> refreshRoutes() const;

  std::shared_ptr<RenderLog> renderLog = std::make_shared<RenderLog>();
  std::shared_ptr<FakeUserNotificationCenter> center;
  // The account holder's own clock, so a session can come due without a day of timer ticks.
  std::shared_ptr<ManualClock> accountClock;
  CoordinatorHarness h;
};

}  // namespace quorvane::test
