// A WebSocket task that connects to nothing: it records what its user does (resume, the messages
// sent, the close code) and keeps the receive completion waiting until the test delivers a message
// or an error into it, on the test's thread. Sends complete at once, without error.
//
// Threads: every call from any thread; the waits give up after a few seconds.
#pragma once

#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/URLSessionWebSocketTask.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvane::test {

class FakeWebSocketTask final : public URLSessionWebSocketTask {
 public:
  explicit FakeWebSocketTask(URL url) : url_(std::move(url)) {}

  void resume() override;
  void send(Message message, SendCompletion completion) override;
  void receive(ReceiveCompletion completion) override;
  void cancel(CloseCode code, std::optional<std::string> reason) override;

  const URL& url() const { return url_; }
  int resumeCount() const;
  std::vector<Message> sent() const;
  std::optional<CloseCode> closeCode() const;
  std::size_t pendingReceives() const;

  // Waits for a receive to be asked for, then completes it with `result` on this thread; false
  // when none was asked for in time.
  [[nodiscard]] bool deliver(ReceiveResult result);
  // Waits until `count` messages were sent; false when they were not in time.
  [[nodiscard]] bool waitForSent(std::size_t count) const;
  // Waits until cancel() was called; false when it was not in time.
  [[nodiscard]] bool waitForCancel() const;

 private:
  const URL url_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int resumeCount_ = 0;                     // guarded by mutex_
  std::vector<Message> sent_;               // guarded by mutex_
  std::deque<ReceiveCompletion> receives_;  // guarded by mutex_
  std::optional<CloseCode> closeCode_;      // guarded by mutex_
};

}  // namespace quorvane::test
