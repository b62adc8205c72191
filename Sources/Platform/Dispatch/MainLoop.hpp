// The main actor: one Asio io_context run on the main thread. Everything the application isolates
// to the main actor runs in handlers of this loop; other threads hand work over with post(). The
// thread that constructs the loop is the main thread, and at most one loop lives at a time.
//
// Owned by main() (or a test harness) and outlives everything that posts to it or spawns on it.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace quorvane {

class MainLoop {
 public:
  MainLoop();
  // Destroys what is still queued, including suspended tasks, on the calling (main) thread.
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Any thread.
  boost::asio::any_io_executor executor() const;
  // Runs `job` on the main thread at a later turn of the loop, never inside this call. Any thread.
  void post(std::function<void()> job) const;
  // True on the thread that constructed this loop. Any thread.
  bool isMainThread() const;

  // Runs handlers until stop() is called (an idle loop waits); returns at once when stop() came
  // first. Requires: the main thread.
  void run();
  // Makes run() return once the handler running now ends. Any thread.
  void stop();
  // Runs every handler that is ready without waiting, and returns how many ran; resets a stopped
  // loop first. Tests drive the loop this way. Requires: the main thread.
  std::size_t poll();
  // Runs one handler, waiting for one to become ready while the loop has outstanding work (a
  // running run() keeps it so); answers 0 at once when there is nothing that could become ready or
  // the loop is stopped. Modal sessions wait with it. Requires: the main thread.
  std::size_t runOne();

  // Called with every exception that escapes a spawned task, after the loop has logged it. Tests
  // install a handler that fails the running test. Requires: the main thread.
  void setEscapedExceptionHandler(std::function<void(std::exception_ptr)> handler);
  // Logs an exception that escaped a spawned task and hands it to the installed handler. Requires:
  // the main thread.
  void reportEscapedException(std::exception_ptr error);

 private:
  struct Impl;
  // Kept apart from impl_: the destructor tears impl_ down, and what that destroys may still ask
  // whether it runs on the main thread.
  const std::thread::id mainThread_;
  std::unique_ptr<Impl> impl_;
};

// Guards main-actor state: aborts a debug build when called off the main thread while a main loop
// lives. Without a loop there is no main actor to protect, so it passes.
void assertMainThread();

}  // namespace quorvane
