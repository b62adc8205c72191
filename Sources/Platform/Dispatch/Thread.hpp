// A thread of our own with the attributes the capture engine sets before starting it: stack size,
// name and quality of service. It is never detached: join() waits for it, and the destructor joins
// a started thread. The kernel keeps at most 15 bytes of a name; the full name stays readable here.
//
// Threads: configure, start and join from the owner's thread; isFinished() from any thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace quorvane {

class Thread {
 public:
  explicit Thread(std::function<void()> block);
  ~Thread();  // joins a started thread
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Before start(). 0 = the system's default stack size.
  void setStackSize(std::size_t bytes) { stackSize_ = bytes; }
  [[nodiscard]] std::size_t stackSize() const { return stackSize_; }
  void setName(std::string name) { name_ = std::move(name); }
  [[nodiscard]] const std::string& name() const { return name_; }
  // Recorded only: Linux gives ordinary threads no priority classes.
  void setQualityOfService(int qualityOfService) { qualityOfService_ = qualityOfService; }
  [[nodiscard]] int qualityOfService() const { return qualityOfService_; }

  // Requires: not started before. Throws std::system_error when the system refuses the thread.
  void start();
  // Waits until the block has returned; harmless when never started or already joined.
  void join();
  [[nodiscard]] bool isStarted() const { return started_; }
  // True once the block has returned.
  [[nodiscard]] bool isFinished() const { return finished_.load(std::memory_order_acquire); }

  // The name as the kernel keeps it: the first 15 bytes, cut before a partial UTF-8 character.
  static std::string kernelName(const std::string& name);

 private:
  static void* run(void* self);

  std::function<void()> block_;
  std::size_t stackSize_ = 0;
  std::string name_;
  int qualityOfService_ = 0;
  bool started_ = false;
  bool joined_ = false;
  pthread_t handle_{};  // valid once started_
  std::atomic<bool> finished_{false};
};

}  // namespace quorvane
