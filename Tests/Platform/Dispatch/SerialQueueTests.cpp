/*
 * Checks that a serial queue runs its blocks one at a time on its own thread and keeps the order
 * of blocks posted from any one thread. Destroying the queue drains what was already queued. A
 * throwing block is logged under the queue's label, and the queue goes on to the next block.
 */
#include "Platform/Dispatch/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Log.hpp"

namespace quorvane {
namespace {

TEST(SerialQueue, RunsBlocksOneAtATimeInCallOrderOnItsOwnThread) {
  constexpr int kThreads = 4;
  constexpr int kBlocksPerThread = 200;
  std::vector<std::vector<int>> seen(kThreads);  // touched only on the queue: no lock, TSan checks
  bool offQueue = false;
  {
    SerialQueue queue("app.quorvane.mac.test.serial");
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&queue, &seen, &offQueue, t] {
        for (int i = 0; i < kBlocksPerThread; ++i) {
          // Blocks from different posters may interleave in any order, so only each poster's own
          // sequence is checked.
          queue.async([&queue, &seen, &offQueue, t, i] {
            offQueue = offQueue || !queue.isCurrent();
            seen[t].push_back(i);
          });
        }
      });
    }
    for (std::thread& poster : posters) poster.join();
    // The test thread is not the queue's thread.
    EXPECT_FALSE(queue.isCurrent());
  }  // the destructor runs what was queued before it
  EXPECT_FALSE(offQueue);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kBlocksPerThread));
    for (int i = 0; i < kBlocksPerThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(SerialQueue, ABlockThatThrowsIsLoggedAndTheQueueGoesOn) {
  Log::Capture log;
  std::vector<std::string> ran;
  {
    SerialQueue queue("app.quorvane.mac.test.throwing");
    queue.async([&ran] { ran.push_back("before"); });
    queue.async([] { throw std::runtime_error("disk full"); });
    queue.async([&ran] { ran.push_back("after"); });
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "after"}));
  // The log line names the queue by its label and quotes the error text.
  EXPECT_TRUE(log.contains("a block on queue app.quorvane.mac.test.throwing failed: disk full"));
}

}  // namespace
}  // namespace quorvane
