#include "Platform/Dispatch/Task.hpp"

#include <boost/asio/co_spawn.hpp>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {

void spawn(MainLoop& loop, Task<void> task) {
  boost::asio::co_spawn(loop.executor(), std::move(task), [&loop](std::exception_ptr error) {
    if (error) loop.reportEscapedException(error);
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
