/*
 * Keeps all its state under mutex_ and signals changed_ after every change, so the test-side waits
 * wake when the state they wait for appears. Receive completions queue in order, and deliver pairs
 * the oldest with the test's result. Each wait gives up after kPatience.
 */
#include "Support/FakeWebSocketTask.hpp"

#include <chrono>
#include <utility>

namespace quorvane::test {
namespace {

// Waits end at the event they wait for; the patience only bounds a wait whose event never comes,
// and a TLS handshake under the sanitizers on a starved machine can take several seconds.
constexpr auto kPatience = std::chrono::seconds(60);

}  // namespace

void FakeWebSocketTask::resume() {
  const std::lock_guard lock(mutex_);
  ++resumeCount_;
  changed_.notify_all();
}

void FakeWebSocketTask::send(Message message, SendCompletion completion) {
  {
    const std::lock_guard lock(mutex_);
    sent_.push_back(std::move(message));
    changed_.notify_all();
  }
  // Called after the lock is released, so a completion that calls back into this task does not
  // block on the non-recursive mutex.
  if (completion) completion(std::nullopt);
}

void FakeWebSocketTask::receive(ReceiveCompletion completion) {
  const std::lock_guard lock(mutex_);
  receives_.push_back(std::move(completion));
  changed_.notify_all();
}

void FakeWebSocketTask::cancel(CloseCode code, std::optional<std::string>) {
  const std::lock_guard lock(mutex_);
  // The reason is dropped; a later cancel overwrites the code.
  closeCode_ = code;
  changed_.notify_all();
}

int FakeWebSocketTask::resumeCount() const {
  const std::lock_guard lock(mutex_);
  return resumeCount_;
}

std::vector<URLSessionWebSocketTask::Message> FakeWebSocketTask::sent() const {
  const std::lock_guard lock(mutex_);
  return sent_;
}

std::optional<URLSessionWebSocketTask::CloseCode> FakeWebSocketTask::closeCode() const {
  const std::lock_guard lock(mutex_);
  return closeCode_;
}

std::size_t FakeWebSocketTask::pendingReceives() const {
  const std::lock_guard lock(mutex_);
  return receives_.size();
}

bool FakeWebSocketTask::deliver(ReceiveResult result) {
  ReceiveCompletion completion;
  {
    std::unique_lock lock(mutex_);
    // False only when the timeout passes with no receive queued.
    if (!changed_.wait_for(lock, kPatience, [this] { return !receives_.empty(); })) return false;
    completion = std::move(receives_.front());
    receives_.pop_front();
  }
  // Run outside the lock for the same reason as in send.
  completion(std::move(result));
  return true;
}

bool FakeWebSocketTask::waitForSent(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return sent_.size() >= count; });
}

bool FakeWebSocketTask::waitForCancel() const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [this] { return closeCode_.has_value(); });
}

}  // namespace quorvane::test
