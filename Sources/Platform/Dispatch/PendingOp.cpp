#include "Platform/Dispatch/PendingOp.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quorvane::dispatchdetail {

namespace asio = boost::asio;
using Handler = asio::any_completion_handler<void(std::exception_ptr)>;

struct PendingCompletion::State {
  mutable std::mutex mutex;
  bool awaited = false;                       // guarded by mutex
  bool wasCancelled = false;                  // guarded by mutex
  std::optional<std::exception_ptr> outcome;  // guarded by mutex; nullptr means success
  std::optional<Handler> handler;             // guarded by mutex; the suspended waiter
  asio::any_io_executor home;                 // guarded by mutex; where the waiter resumes
};

namespace {

using State = PendingCompletion::State;

// Boost 1.81's any_completion_handler move assignment recurses without end (it copies from an
// lvalue through its converting constructor), so handlers are only ever move-constructed.
std::optional<Handler> takeHandler(State& state) {
  if (!state.handler) return std::nullopt;
  std::optional<Handler> taken(std::in_place, std::move(*state.handler));
  state.handler.reset();
  return taken;
}

// Resumes a waiter through its own executor, so it never runs inside the caller of complete().
void resume(const asio::any_io_executor& home, Handler handler, std::exception_ptr outcome) {
  asio::post(home, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
    std::move(handler)(std::move(outcome));
  });
}

// Remembers the waits suspended on one execution context, so that destroying the context also
// destroys their waiters. A waiter's frame often owns, through its task's owner, the very fake that
// holds the PendingOp; without this such cycles would outlive the loop.
class PendingWaits final : public asio::execution_context::service {
 public:
  using key_type = PendingWaits;
  static asio::execution_context::id id;

  explicit PendingWaits(asio::execution_context& context) : service(context) {}

  void add(const std::shared_ptr<State>& state) {
    std::lock_guard lock(mutex_);
    std::erase_if(waits_, [](const std::weak_ptr<State>& wait) { return wait.expired(); });
    waits_.push_back(state);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<State>> waits;
    {
      std::lock_guard lock(mutex_);
      waits.swap(waits_);
    }
    std::vector<Handler> abandoned;
    for (const std::weak_ptr<State>& wait : waits) {
      if (std::shared_ptr<State> state = wait.lock()) {
        std::lock_guard lock(state->mutex);
        if (std::optional<Handler> handler = takeHandler(*state)) {
          abandoned.push_back(std::move(*handler));
        }
      }
    }
    // Destroying a handler hands its coroutine frames to the context for destruction: outside every
    // lock, since those frames may own PendingOps of their own.
    abandoned.clear();
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<State>> waits_;
};

asio::execution_context::id PendingWaits::id;

void cancel(const std::weak_ptr<State>& weak) {
  std::shared_ptr<State> state = weak.lock();
  if (!state) return;
  std::optional<Handler> handler;
  asio::any_io_executor home;
  std::exception_ptr aborted =
      std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted));
  {
    std::lock_guard lock(state->mutex);
    handler = takeHandler(*state);
    if (!handler) return;
    home = state->home;
    state->wasCancelled = true;
    state->outcome = aborted;
  }
  resume(home, std::move(*handler), std::move(aborted));
}

struct Initiation {
  std::weak_ptr<State> weak;  // the waiter never owns its operation

  template <class CompletionHandler>
  void operator()(CompletionHandler&& completionHandler) const {
    auto slot = asio::get_associated_cancellation_slot(completionHandler);
    asio::any_io_executor home = asio::get_associated_executor(completionHandler);
    Handler handler(std::forward<CompletionHandler>(completionHandler));
    std::shared_ptr<State> state = weak.lock();
    if (!state) return resume(home, std::move(handler), failure("a pending operation was dropped"));

    std::unique_lock lock(state->mutex);
    if (state->awaited) {
      lock.unlock();
      return resume(home, std::move(handler), failure("a pending operation was awaited twice"));
    }
    state->awaited = true;
    if (state->outcome) {
      std::exception_ptr outcome = *state->outcome;
      lock.unlock();
      return resume(home, std::move(handler), std::move(outcome));
    }
    asio::use_service<PendingWaits>(asio::query(home, asio::execution::context)).add(state);
    state->handler.emplace(std::move(handler));
    state->home = std::move(home);
    lock.unlock();
    if (slot.is_connected()) slot.assign([weak = weak](asio::cancellation_type) { cancel(weak); });
  }

  static std::exception_ptr failure(const char* text) {
    return std::make_exception_ptr(std::logic_error(text));
  }
};

}  // namespace

PendingCompletion::PendingCompletion() : state_(std::make_shared<State>()) {}

bool PendingCompletion::complete(std::exception_ptr failure, const std::function<void()>& store) {
  std::optional<Handler> handler;
  asio::any_io_executor home;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->outcome) return false;
    if (store) store();  // under the lock, so that racing completions never both write the value
    state_->outcome = failure;
    handler = takeHandler(*state_);
    home = state_->home;
  }
  if (handler) resume(home, std::move(*handler), std::move(failure));
  return true;
}

Task<void> PendingCompletion::wait() const {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
      Initiation{state_}, asio::use_awaitable);
}

bool PendingCompletion::isWaiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->handler.has_value();
}

bool PendingCompletion::isCompleted() const {
  std::lock_guard lock(state_->mutex);
  return state_->outcome.has_value();
}

bool PendingCompletion::cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->wasCancelled;
}

}  // namespace quorvane::dispatchdetail
