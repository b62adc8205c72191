#include "Platform/Dispatch/MainLoop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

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

TEST(MainLoop, WorkDestroyedWithTheLoopMayStillCheckTheMainThread) {
  // What a suspended task's frame does when the loop it waits on goes away.
  struct ChecksOnDestruction {
    ~ChecksOnDestruction() { assertMainThread(); }
  };
  auto loop = std::make_unique<MainLoop>();
  loop->post([held = std::make_shared<ChecksOnDestruction>()] {});
  loop.reset();
  SUCCEED();
}

}  // namespace
}  // namespace quorvane
