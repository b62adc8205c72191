/*
 * Runs test tasks on a MainLoop by polling until nothing is ready. Escaped exceptions become test
 * failures, and a task still waiting becomes a logic_error.
 */
#include "Support/MainLoopHarness.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>

#include <stdexcept>

namespace quorvane::test {

MainLoopHarness::MainLoopHarness() : clock_(std::make_shared<ManualClock>(loop_)) {
  loop_.setEscapedExceptionHandler([](std::exception_ptr error) {
    ADD_FAILURE() << "a spawned task ended with an exception: " << describeException(error);
  });
}

void MainLoopHarness::settle() {
  // poll returns how many handlers it ran; repeat until a pass runs none, since handlers may post
  // more.
  while (loop_.poll() != 0) {
  }
}

void MainLoopHarness::runToEnd(Task<void> task) {
  // Stays empty until the task ends, then holds its exception or null.
  auto outcome = std::make_shared<std::optional<std::exception_ptr>>();
  boost::asio::co_spawn(loop_.executor(), std::move(task),
                        [outcome](std::exception_ptr error) { *outcome = error; });
  settle();
  if (!*outcome) {
    throw std::logic_error(
        "the task is still waiting after settling: something it awaits was not "
        "completed by the test");
  }
  if (**outcome) std::rethrow_exception(**outcome);
}

}  // namespace quorvane::test
