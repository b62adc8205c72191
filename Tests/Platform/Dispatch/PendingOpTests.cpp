/*
 * Checks a single-completion operation that one task awaits. Its value or error reaches the waiter
 * whether it came before or after the wait began, always on the main loop and never inside the
 * completing call. Copies share one operation: the task awaits a copy while the test completes the
 * original. Separate tests cover later completions, a second waiter, cancellation, and handles or
 * loops that go away while a wait is pending.
 */
#include "Platform/Dispatch/PendingOp.hpp"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Support/CancellableTask.hpp"
#include "Support/MainLoopHarness.hpp"

namespace quorvane {
namespace {

using test::MainLoopHarness;

// Awaits `op` and writes what came back, or the error's text.
Task<void> record(PendingOp<std::string> op, std::shared_ptr<std::string> outcome) {
  // Catching std::exception covers the runtime_error that the failing cases pass in.
  try {
    *outcome = "value " + co_await op.wait();
  } catch (const std::exception& error) {
    *outcome = std::string("error ") + error.what();
  }
}

TEST(PendingOp, DeliversItsCompletionWhetherItCameBeforeOrAfterTheWait) {
  struct Case {
    const char* name;
    bool completeBeforeWait;
    bool fail;
    std::string expected;
  };
  const Case cases[] = {
      {"value after the wait began", false, false, "value ok"},
      {"value before the wait began", true, false, "value ok"},
      {"error after the wait began", false, true, "error refused"},
      {"error before the wait began", true, true, "error refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainLoopHarness harness;
    PendingOp<std::string> op;
    auto outcome = std::make_shared<std::string>("none");
    auto complete = [&] {
      c.fail ? op.fail(std::make_exception_ptr(std::runtime_error("refused"))) : op.resolve("ok");
    };
    // A completion made before the wait is stored and handed over once the wait starts.
    if (c.completeBeforeWait) complete();
    spawn(harness.loop(), record(op, outcome));
    harness.settle();
    if (!c.completeBeforeWait) {
      EXPECT_TRUE(op.isWaiting());
      EXPECT_EQ(*outcome, "none");
      complete();
      EXPECT_EQ(*outcome, "none") << "the waiter must not resume inside the completion call";
      harness.settle();
    }
    EXPECT_EQ(*outcome, c.expected);
    // Once its result is delivered the operation no longer reports a waiter.
    EXPECT_FALSE(op.isWaiting());
  }
}

TEST(PendingOp, CompletesOnceAndRefusesLaterCompletions) {
  MainLoopHarness harness;
  PendingOp<std::string> op;
  EXPECT_TRUE(op.resolve("first"));
  // Only the first completion counts: later resolve and fail calls return false.
  EXPECT_FALSE(op.resolve("second"));
  EXPECT_FALSE(op.fail(std::make_exception_ptr(std::runtime_error("late"))));
  // A wait begun after completion yields the stored first value.
  EXPECT_EQ(harness.run(op.wait()), "first");
}

TEST(PendingOp, ACompletionFromAnotherThreadResumesTheWaiterOnTheMainThread) {
  MainLoop loop;
  PendingOp<int> op;
  std::optional<int> got;
  bool resumedOnMain = false;
  struct Waiter {
    static Task<void> wait(MainLoop& loop, PendingOp<int> op, std::optional<int>& got,
                           bool& resumedOnMain) {
      got = co_await op.wait();
      resumedOnMain = loop.isMainThread();
      loop.stop();
    }
  };
  spawn(loop, Waiter::wait(loop, op, got, resumedOnMain));
  std::thread completer;
  // The completing thread is started from inside the running loop and touches only the operation,
  // yet the waiter must still resume on the main thread.
  loop.post([&] { completer = std::thread([op]() mutable { op.resolve(42); }); });
  loop.run();
  completer.join();
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(resumedOnMain);
}

Task<void> discardResult(Task<std::string> task) { co_await std::move(task); }

TEST(PendingOp, CancellingTheWaiterEndsItWithOperationAborted) {
  MainLoopHarness harness;
  PendingOp<std::string> op;
  test::CancellableTask waiter(harness.loop(), discardResult(op.wait()));
  harness.settle();
  waiter.cancel();
  harness.settle();
  EXPECT_EQ(waiter.endedWith(), boost::asio::error::operation_aborted);
  // Cancelling the waiter marks the operation cancelled, and any later resolve is refused.
  EXPECT_TRUE(op.cancelled());
  EXPECT_FALSE(op.resolve("too late"));
}

TEST(PendingOp, AwaitingTwiceFailsTheSecondWaiter) {
  MainLoopHarness harness;
  PendingOp<void> op;
  spawn(harness.loop(), op.wait());
  harness.settle();
  // The first waiter is still pending, so the second wait throws logic_error.
  EXPECT_THROW(harness.run(op.wait()), std::logic_error);
  // Resolving lets the first waiter finish before the harness is torn down.
  op.resolve();
  harness.settle();
}

// A flow whose owner holds the very operation it waits on: the shape of a fake service that a
// coordinator both owns and awaits.
struct Holder {
  PendingOp<void> op;
  Task<void> waitOn() { co_await op.wait(); }
};

TEST(PendingOp, WaitsLeftPendingAreFreedWithTheLoop) {
  std::weak_ptr<Holder> watched;
  {
    MainLoopHarness harness;
    auto holder = std::make_shared<Holder>();
    watched = holder;
    // The spawned lambda keeps holder alive, holder keeps the operation, and the operation keeps
    // the suspended wait.
    spawn(harness.loop(), [holder] { return holder->waitOn(); });
    harness.settle();
    ASSERT_TRUE(holder->op.isWaiting());
  }
  EXPECT_TRUE(watched.expired()) << "the frame, the holder and its operation form a cycle";
}

TEST(PendingOp, DroppingEveryHandleAbandonsTheWaiter) {
  MainLoopHarness harness;
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watched = sentinel;
  struct Waiter {
    static Task<void> wait(Task<void> waiting, std::shared_ptr<int> keep) {
      co_await std::move(waiting);
      ++*keep;
    }
  };
  {
    PendingOp<void> op;
    spawn(harness.loop(), Waiter::wait(op.wait(), std::move(sentinel)));
    harness.settle();
  }
  // With every handle to the operation gone, the waiter's frame ends and releases keep.
  harness.settle();
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace quorvane
