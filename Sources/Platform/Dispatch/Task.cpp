#include "Platform/Dispatch/Task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {

void spawn(MainLoop& loop, Task<void> task) {
  // co_spawn alone would start the task inside this call when made from the loop's own thread,
  // ahead of the spawner's next statements; a task is enqueued instead, as the main actor does.
  boost::asio::post(loop.executor(), [&loop, task = std::move(task)]() mutable {
    boost::asio::co_spawn(loop.executor(), std::move(task), [&loop](std::exception_ptr error) {
      if (error) loop.reportEscapedException(error);
    });
  });
}

std::string describeException(std::exception_ptr error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace quorvane
