// The Linux backend of BlockingRunner: an Asio thread pool.
#pragma once

#include <cstddef>
#include <memory>

#include "Platform/Dispatch/BlockingRunner.hpp"

namespace quorvane {

class ThreadPoolBlockingRunner final : public BlockingRunner {
 public:
  explicit ThreadPoolBlockingRunner(std::size_t threadCount);
  // Waits for the functions running; those not yet started are dropped with their waiters.
  ~ThreadPoolBlockingRunner() override;

 private:
  Task<void> doRun(std::function<void()> job) override;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane
