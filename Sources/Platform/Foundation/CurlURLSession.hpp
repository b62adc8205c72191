// The URL session over libcurl. One worker thread drives every transfer of the session through a
// curl multi handle, so a long upload never holds up a short request; results are posted back to
// the executor of the coroutine that awaits them. The idle timeout is kept by the worker (time
// since the last byte moved either way, connecting included). Answers larger than the cap fail with
// dataLengthExceedsMaximum. The proxy variables of the environment apply (as the desktop's proxy
// settings do), except to loopback addresses, which no proxy can reach.
//
// WebSocket tasks are BeastWebSocketTasks; they all run on one thread of the session, started with
// the first task.
//
// Threads: the public calls may come from any thread; curl runs on the worker only.
// Requires: the session is destroyed before the executors its callers run on; destroying it aborts
// the transfers still running, which complete as cancelled.
#pragma once

#include "Platform/Foundation/BeastWebSocketTask.hpp"
#include "Platform/Foundation/URLError.hpp"
#include "Platform/Foundation/URLSession.hpp"

#include <cstddef>
#include <memory>
#include <mutex>

namespace quorvane {

class SerialQueue;

class CurlURLSession final : public URLSession {
 public:
  struct Options {
    std::size_t maxResponseBytes = 32 * 1024 * 1024;
  };

  // `webSocket` applies to every WebSocket task of the session.
  explicit CurlURLSession(Options options, BeastWebSocketTask::Options webSocket = {});
  CurlURLSession() : CurlURLSession(Options{}) {}
  ~CurlURLSession() override;
  CurlURLSession(const CurlURLSession&) = delete;
  CurlURLSession& operator=(const CurlURLSession&) = delete;

  // The URL error for a curl result code, given the system error number curl saw (0 when none).
  static URLError::Code errorCode(int curlCode, long osErrno);

 private:
  struct Impl;

  Task<Result> doData(URLRequest request) override;
  Task<Result> doUpload(URLRequest request, std::filesystem::path file) override;
  std::shared_ptr<URLSessionWebSocketTask> doWebSocketTask(const URL& url) override;

  const BeastWebSocketTask::Options webSocketOptions_;
  std::unique_ptr<Impl> impl_;
  std::once_flag webSocketStart_;
  std::unique_ptr<SerialQueue> webSocketQueue_;  // set once, by the first WebSocket task
};

}  // namespace quorvane
