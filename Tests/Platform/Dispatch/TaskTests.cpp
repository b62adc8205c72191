/*
 * Checks coroutine tasks on the main loop. An exception thrown inside an awaited task, before or
 * after its first suspension, reaches the awaiting code or escapes harness.run. Spawned tasks
 * begin on a later turn, and a spawning lambda keeps its captures alive until the task ends. An
 * exception that no task catches goes to the loop's installed handler; with no handler, it is
 * logged and fails the test.
 */
#include "Platform/Dispatch/Task.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Support/MainLoopHarness.hpp"

namespace quorvane {
namespace {

using test::MainLoopHarness;

Task<int> failing(PendingOp<void> gate, bool waitFirst) {
  // The gate is resolved beforehand, so this wait completes without the test stepping in.
  if (waitFirst) co_await gate.wait();
  throw std::runtime_error("the server went away");
  // The co_return makes this a coroutine, so the throw is stored in the task rather than raised at
  // the call.
  co_return 0;
}

Task<std::string> awaitingFailure(PendingOp<void> gate, bool waitFirst) {
  std::string caught;
  try {
    co_await failing(gate, waitFirst);
  } catch (const std::runtime_error& error) {
    caught = error.what();
  }
  co_return "caught: " + caught;
}

TEST(Task, AnExceptionThrownInAnAwaitedTaskReachesTheAwaitingCode) {
  for (bool waitFirst : {false, true}) {
    SCOPED_TRACE(waitFirst ? "thrown after a suspension" : "thrown before any suspension");
    MainLoopHarness harness;
    PendingOp<void> gate;
    gate.resolve();
    EXPECT_EQ(harness.run(awaitingFailure(gate, waitFirst)), "caught: the server went away");
  }
}

TEST(Task, AnExceptionNobodyCatchesReachesTheRunner) {
  MainLoopHarness harness;
  PendingOp<void> gate;
  gate.resolve();
  EXPECT_THROW(harness.run(failing(gate, true)), std::runtime_error);
}

TEST(MainLoopHarness, RunRefusesATaskThatIsStillWaiting) {
  MainLoopHarness harness;
  PendingOp<int> never;
  // A wait that nobody completes leaves the task unfinished, and run refuses it with logic_error.
  EXPECT_THROW(harness.run(never.wait()), std::logic_error);
}

class Owner : public std::enable_shared_from_this<Owner> {
 public:
  std::vector<std::string> events;

  Task<void> flow(PendingOp<int> reply) {
    events.push_back("started");
    const int value = co_await reply.wait();
    events.push_back("got " + std::to_string(value));
  }
};

TEST(Task, SpawnStartsAtTheNextTurnAndTheLambdaKeepsItsCapturesAliveUntilTheEnd) {
  MainLoopHarness harness;
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> watched = owner;
  PendingOp<int> reply;

  harness.loop().post([&harness, owner, reply] {
    // The lambda's captured shared pointer is what keeps Owner alive while flow is suspended.
    spawn(harness.loop(), [self = owner->shared_from_this(), reply] { return self->flow(reply); });
    owner->events.push_back("spawner went on");
  });
  harness.settle();
  EXPECT_EQ(owner->events, (std::vector<std::string>{"spawner went on", "started"}))
      << "a spawned task must not run inside spawn(), even on the loop's own thread";

  owner.reset();
  ASSERT_FALSE(watched.expired()) << "the waiting flow holds its owner";
  reply.resolve(7);
  harness.settle();
  EXPECT_TRUE(watched.expired()) << "the owner is released when the flow ends";
}

Task<void> throwsLogicError() {
  throw std::logic_error("state went inconsistent");
  co_return;
}

TEST(Task, AnEscapedExceptionIsLoggedAndFailsTheTest) {
  Log::Capture log;
  EXPECT_NONFATAL_FAILURE(
      {
        MainLoopHarness harness;
        spawn(harness.loop(), throwsLogicError());
        harness.settle();
      },
      "state went inconsistent");
  // Without an installed handler the escaped error is logged with this prefix.
  EXPECT_TRUE(log.contains("a task ended with an unhandled error: state went inconsistent"));
}

TEST(Task, AnEscapedExceptionReachesTheInstalledHandler) {
  MainLoopHarness harness;
  std::vector<std::string> reported;
  harness.loop().setEscapedExceptionHandler(
      [&reported](std::exception_ptr error) { reported.push_back(describeException(error)); });
  spawn(harness.loop(), throwsLogicError());
  // Spawning through a lambda that returns the task reports the error just as spawning the task
  // directly does.
  spawn(harness.loop(), [] { return throwsLogicError(); });
  harness.settle();
  EXPECT_EQ(reported,
            (std::vector<std::string>{"state went inconsistent", "state went inconsistent"}));
}

}  // namespace
}  // namespace quorvane
