#include "Platform/Dispatch/MainLoop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/Dispatch/Task.hpp"

namespace quorvane {
namespace {

TEST(MainLoop, APostFromAnotherThreadRunsOnTheMainThreadInOrder) {
  MainLoop loop;
  std::vector<int> ran;  // main thread only
  bool allOnMain = true;
  std::thread worker([&loop, &ran, &allOnMain] {
    for (int i = 0; i < 3; ++i) {
      loop.post([&loop, &ran, &allOnMain, i] {
        allOnMain = allOnMain && loop.isMainThread();
        ran.push_back(i);
        if (i == 2) loop.stop();
      });
    }
  });
  loop.run();  // returns once the last post has run: no wait on time
  worker.join();
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(MainLoop, AStopBeforeRunMakesRunReturnAndTheLoopStaysUsable) {
  MainLoop loop;
  loop.stop();
  loop.run();
  bool ran = false;
  loop.post([&ran, &loop] {
    ran = true;
    loop.stop();
  });
  loop.run();
  EXPECT_TRUE(ran);
}

TEST(MainLoop, OnlyTheConstructingThreadIsMain) {
  MainLoop loop;
  bool workerIsMain = true;
  std::thread([&] { workerIsMain = loop.isMainThread(); }).join();
  EXPECT_TRUE(loop.isMainThread());
  EXPECT_FALSE(workerIsMain);
}

// Work still in flight when the loop ends is destroyed with it, on the main thread. What those
// frames own may ask for the main thread from its destructor (a timer does) and must be told yes,
// not read a loop that is half gone.
TEST(MainLoop, WorkStillInFlightWhenTheLoopEndsIsDestroyedOnTheMainThread) {
  // An owner of a running timer, as the controllers that refresh on a schedule are.
  struct Refresher {
    Refresher(MainLoop& loop, int& toldMain)
        : loop(loop), toldMain(toldMain), timer(loop, Clock::system(), 3600, [] {}) {}
    ~Refresher() { toldMain += loop.isMainThread() ? 1 : 0; }
    MainLoop& loop;
    int& toldMain;
    RepeatingTimer timer;
  };
  constexpr int kInFlight = 16;
  int toldMain = 0;
  {
    MainLoop loop;
    std::vector<PendingOp<void>> answers(kInFlight);  // answers that never come
    for (const PendingOp<void>& answer : answers) {
      auto refresher = std::make_shared<Refresher>(loop, toldMain);
      spawn(loop, [refresher, answer] { return answer.wait(); });
    }
    loop.poll();  // every task is now suspended in its wait, every timer in its sleep
    loop.post([refresher = std::make_shared<Refresher>(loop, toldMain)] {});  // never runs
  }
  EXPECT_EQ(toldMain, kInFlight + 1);
}

}  // namespace
}  // namespace quorvane
