// Asynchronous operations are C++20 coroutines on Asio. A thrown error reaches whoever awaits the
// task; a task nobody awaits is started with spawn() on the main loop, where an error that escapes
// it is reported by the loop (see MainLoop::reportEscapedException).
//
// Flows are member coroutines taking their parameters by value. A flow that keeps its owner alive
// is spawned through a plain (non-coroutine) lambda that captures shared_from_this() and returns
// the member coroutine: the lambda lives as long as the flow, whereas a shared_ptr taken inside the
// body would come too late, since the body starts only at its first resume.
//
//   spawn(mainLoop_, [self = shared_from_this(), id] { return self->uploadRecording(id); });
#pragma once

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace quorvane {

class MainLoop;

template <class T>
using Task = boost::asio::awaitable<T>;

// Starts `task` on the main loop; it first runs at the loop's next turn, never inside this call.
// Any thread may call it. No handle is kept: a spawned task runs to its end.
void spawn(MainLoop& loop, Task<void> task);

namespace dispatchdetail {
// Keeps `makeTask` (and whatever it captured) alive in the frame for as long as the task runs.
template <class MakeTask>
Task<void> runHolding(MakeTask makeTask) {
  co_await makeTask();
}
}  // namespace dispatchdetail

// Starts the task that `makeTask` returns, keeping `makeTask`'s captures alive until it ends.
template <class MakeTask>
requires std::is_same_v<std::invoke_result_t<MakeTask&>, Task<void>>
void spawn(MainLoop& loop, MakeTask makeTask) {
  spawn(loop, dispatchdetail::runHolding(std::move(makeTask)));
}

// The text of an exception for logs: what() for standard exceptions, a fixed text otherwise.
std::string describeException(std::exception_ptr error);

}  // namespace quorvane
