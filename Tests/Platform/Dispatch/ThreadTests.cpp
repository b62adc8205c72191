/*
 * Checks the Thread wrapper around a pthread: the name it gives the kernel, the settings it starts
 * with, its started and finished flags, and what joining and destruction do. Settings are made
 * before start(), the block runs on the new thread, and join() waits for it to return.
 */
#include "Platform/Dispatch/Thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>

namespace quorvane {
namespace {

// kernelName cuts at 15 bytes, then backs off to a character boundary. In the two-byte case the
// first 14 bytes are letters and the sequence fills bytes 15 and 16, so only 14 bytes stay. In the
// three-byte case the sequence spans bytes 14 to 16, so 13 stay.
TEST(Thread, KernelNameKeepsAtMostFifteenBytesWithoutSplittingACharacter) {
  struct Case {
    const char* name;
    std::string full;
    std::string kernel;
  };
  const Case cases[] = {
      {"short", "writer", "writer"},
      {"exactly fifteen", "abcdefghijklmno", "abcdefghijklmno"},
      {"long", "quorvane.dictation.drain", "quorvane.dictat"},
      {"two-byte character across the cut", "abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
      {"three-byte character across the cut", "abcdefghijklm\xE2\x80\xA6xyz", "abcdefghijklm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Thread::kernelName(c.full), c.kernel);
  }
}

TEST(Thread, RunsWithItsNameAndStackSizeAndKeepsTheFullName) {
  std::string kernelName;
  std::size_t stackBytes = 0;
  Thread thread([&] {
    char buffer[16] = {};
    // Sixteen bytes hold the 15-byte kernel name plus its terminator. Both the name and the stack
    // size are read from inside the running thread.
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    kernelName = buffer;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stackBytes);
    pthread_attr_destroy(&attributes);
  });
  thread.setName("quorvane.dictation.drain");
  thread.setStackSize(524288);
  thread.setQualityOfService(25);
  thread.start();
  thread.join();

  EXPECT_EQ(kernelName, "quorvane.dictat");
  // The stack may come out larger than the size asked for, so only a lower bound is checked.
  EXPECT_GE(stackBytes, 524288u);
  EXPECT_EQ(thread.name(), "quorvane.dictation.drain");
  EXPECT_EQ(thread.qualityOfService(), 25);
}

TEST(Thread, IsFinishedOnlyAfterTheBlockReturned) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  // entered shows that the block is running, and released holds it there, so isFinished is checked
  // while the block is still inside.
  Thread thread([&] {
    entered.set_value();
    released.wait();
  });
  EXPECT_FALSE(thread.isFinished());
  thread.start();
  entered.get_future().wait();
  EXPECT_TRUE(thread.isStarted());
  EXPECT_FALSE(thread.isFinished());
  release.set_value();
  thread.join();
  EXPECT_TRUE(thread.isFinished());
  thread.join();  // a second join is harmless
}

TEST(Thread, DestructorJoinsARunningThread) {
  std::atomic<bool> blockReturned{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    // The optional lets the Thread be destroyed at the closing brace while its block may still be
    // running. blockReturned reading true afterwards shows that the destructor waited for the
    // block.
    std::optional<Thread> thread;
    thread.emplace([&] {
      released.wait();
      blockReturned.store(true);
    });
    thread->start();
    release.set_value();
  }
  EXPECT_TRUE(blockReturned.load());
}

TEST(Thread, NeverStartedThreadIsDestroyedWithoutJoining) {
  Thread thread([] {});
  EXPECT_FALSE(thread.isStarted());
  EXPECT_FALSE(thread.isFinished());
}

}  // namespace
}  // namespace quorvane
