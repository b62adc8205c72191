// A URL session that sends nothing: it records every request that passed the front door and answers
// with what the test scripted, in order: an HTTP answer, an answer that is not HTTP, a URL error,
// or a wait the test completes itself (to hold a request in flight). An unscripted request fails
// with std::logic_error. Main thread only, except the WebSocket tasks: each is a FakeWebSocketTask,
// recorded in order, made and read from any thread.
#pragma once

#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Foundation/URLError.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Support/FakeWebSocketTask.hpp"

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace quorvane::test {

class FakeURLSession final : public URLSession {
 public:
  struct Call {
    URLRequest request;
    std::optional<std::filesystem::path> file;  // upload only
  };

  // The next request gets this HTTP answer (its URL is the request's).
  void respond(int statusCode, std::string body, std::vector<HTTPHeaderField> headers = {});
  // The next request gets an answer that is not an HTTP response.
  void respondNotHTTP(std::string body = "");
  // The next request fails with this code.
  void fail(URLError::Code code);
  // The next request waits until the test resolves or fails the returned operation.
  PendingOp<Result> hold();

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<std::shared_ptr<FakeWebSocketTask>> webSocketTasks() const;

 private:
  using Reply = std::variant<Result, URLError, PendingOp<Result>>;

  Task<Result> doData(URLRequest request) override;
  Task<Result> doUpload(URLRequest request, std::filesystem::path file) override;
  std::shared_ptr<URLSessionWebSocketTask> doWebSocketTask(const URL& url) override;
  Task<Result> answer(Call call);

  std::vector<Call> calls_;
  std::deque<Reply> replies_;
  mutable std::mutex webSocketMutex_;
  std::vector<std::shared_ptr<FakeWebSocketTask>> webSocketTasks_;  // guarded by webSocketMutex_
};

}  // namespace quorvane::test
