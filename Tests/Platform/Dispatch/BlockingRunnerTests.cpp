/*
 * Checks that blocking work handed to a runner executes off the main thread while the awaiting
 * task resumes on the main loop, receiving either the value or the exception through co_await. A
 * fake runner holds each function until the test calls runNext. That lets a test see the awaiting
 * task suspended, then completed at a step the test chooses.
 */
#include "Platform/Dispatch/BlockingRunner.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Support/FakeBlockingRunner.hpp"
#include "Support/MainLoopHarness.hpp"

namespace quorvane {
namespace {

// What the coroutine saw, read by the test only after the loop has returned.
struct Observed {
  std::thread::id workerThread;
  bool resumedOnMain = false;
  std::string result;
};

// Awaits the runner, notes where it resumed, and stops the loop whatever happened.
Task<void> runAndStop(MainLoop& loop, std::shared_ptr<BlockingRunner> runner, bool fail,
                      Observed& observed) {
  try {
    auto work = [&observed, fail] {
      observed.workerThread = std::this_thread::get_id();
      if (fail) throw std::runtime_error("the writer did not finish");
      return std::make_unique<std::string>("finished");  // a move-only result
    };
    // The runner hands back the move-only unique_ptr, so the dereference reads the string; a
    // thrown error surfaces here instead.
    observed.result = *co_await runner->run(work);
  } catch (const std::runtime_error& error) {
    observed.result = std::string("error: ") + error.what();
  }
  observed.resumedOnMain = loop.isMainThread();
  // Stopping in both outcomes is what lets loop.run() in the test return.
  loop.stop();
}

TEST(BlockingRunner, RunsOnAWorkerAndResumesOnTheMainThread) {
  struct Case {
    const char* name;
    bool fail;
    std::string expected;
  };
  const Case cases[] = {{"result", false, "finished"},
                        {"exception", true, "error: the writer did not finish"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainLoop loop;
    std::shared_ptr<BlockingRunner> runner = BlockingRunner::workers();
    Observed observed;
    spawn(loop, runAndStop(loop, runner, c.fail, observed));
    loop.run();  // returns when the awaiting task has resumed and stopped it
    EXPECT_EQ(observed.result, c.expected);
    EXPECT_NE(observed.workerThread, std::this_thread::get_id());
    // A default id would mean the work never ran at all.
    EXPECT_NE(observed.workerThread, std::thread::id());
    EXPECT_TRUE(observed.resumedOnMain);
  }
}

Task<void> awaitRun(std::shared_ptr<BlockingRunner> runner, bool fail,
                    std::shared_ptr<std::string> outcome) {
  try {
    const int value = co_await runner->run([fail] {
      if (fail) throw std::runtime_error("teardown failed");
      return 7;
    });
    *outcome = "value " + std::to_string(value);
  } catch (const std::runtime_error& error) {
    *outcome = std::string("error: ") + error.what();
  }
}

TEST(FakeBlockingRunner, RunsEachFunctionWhenTheTestSaysSo) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "throws" : "returns");
    test::MainLoopHarness harness;
    auto runner = std::make_shared<test::FakeBlockingRunner>();
    auto outcome = std::make_shared<std::string>("waiting");
    spawn(harness.loop(), awaitRun(runner, fail, outcome));
    harness.settle();
    // Settling alone does not run the function; it stays queued until runNext.
    EXPECT_EQ(runner->pendingRuns(), 1u);
    EXPECT_EQ(*outcome, "waiting");
    runner->runNext();
    harness.settle();
    EXPECT_EQ(*outcome, fail ? "error: teardown failed" : "value 7");
    // With nothing left queued, runNext throws logic_error.
    EXPECT_THROW(runner->runNext(), std::logic_error);
  }
}

}  // namespace
}  // namespace quorvane
