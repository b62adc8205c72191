#include "QuorvaneApp/Dictation/RedariDictationSession.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/JSONValue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"

namespace quorvane {
namespace {

using Message = URLSessionWebSocketTask::Message;
using Frame = RedariDictationRequest::Frame;

constexpr double kBytesPerSecond = 32000;  // 16 kHz, 16-bit, mono

std::string commitLine(std::int64_t bytesSent) {
  char line[128];
  std::snprintf(line, sizeof line, "commit: sent %" PRId64 " bytes = %.1fs of audio at %d Hz",
                bytesSent, static_cast<double>(bytesSent) / kBytesPerSecond,
                RedariAudioFormat::dictationRate);
  return line;
}

// The JSON object a message carries; absent for anything else, which is ignored.
std::optional<JSONValue::Object> objectIn(const Message& message) {
  const std::string text = message.kind == Message::Kind::string
                               ? message.payload
                               : Text::replacingIllFormedSequences(message.payload);
  std::optional<JSONValue> value = JSONValue::fromJSON(text);
  if (!value || !value->asObject()) return std::nullopt;
  return *value->asObject();
}

}  // namespace

// Everything below runs on the session's queue unless it says otherwise.
struct RedariDictationSession::State : std::enable_shared_from_this<State> {
  State(Callbacks callbacksToCall, ConfigProvider provider, std::shared_ptr<URLSession> urlSession,
        boost::asio::any_io_executor executor, std::weak_ptr<SerialQueue> ownQueue)
      : callbacks(std::move(callbacksToCall)),
        provideConfig(std::move(provider)),
        session(std::move(urlSession)),
        providerExecutor(std::move(executor)),
        queue(std::move(ownQueue)) {}

  // Any thread but the queue's: runs `step` on the queue while the session and its state exist.
  // The queue is reached weakly, so a result arriving after the session was released does nothing.
  static void hop(const std::weak_ptr<SerialQueue>& queue, std::weak_ptr<State> state,
                  std::function<void(State&)> step) {
    const std::shared_ptr<SerialQueue> target = queue.lock();
    if (!target) return;
    target->async([state = std::move(state), step = std::move(step)] {
      if (const auto self = state.lock()) step(*self);
    });
  }

  void start() {
    isOpen = false;
    isFinished = false;
    pending.clear();
    const std::uint64_t attempt = ++generation;
    boost::asio::co_spawn(
        providerExecutor, [self = shared_from_this(), attempt] { return self->prepare(attempt); },
        boost::asio::detached);
  }

  // On the provider's executor: the configuration, then the URL; the outcome re-enters the queue.
  Task<void> prepare(std::uint64_t attempt) {
    std::optional<RedariDictationRequest::Config> config;
    std::string providerFailure;
    try {
      config = co_await provideConfig();
    } catch (...) {
      providerFailure = describeException(std::current_exception());
    }
    const std::weak_ptr<State> self = weak_from_this();
    if (!config) {
      hop(queue, self, [attempt, providerFailure](State& state) {
        state.fail(attempt, "auth_error", providerFailure);
      });
      co_return;
    }
    std::variant<URL, RedariDictationRequest::BuildFailure> built =
        RedariDictationRequest::url(*config, RedariAudioFormat::dictationRate);
    if (const auto* failure = std::get_if<RedariDictationRequest::BuildFailure>(&built)) {
      hop(queue, self, [attempt, detail = failure->description()](State& state) {
        state.fail(attempt, "invalid_request", detail);
      });
      co_return;
    }
    hop(queue, self, [attempt, url = std::get<URL>(std::move(built))](State& state) {
      state.open(url, attempt);
    });
  }

  void open(const URL& url, std::uint64_t attempt) {
    if (attempt != generation || isFinished) return;
    try {
      task = session->webSocketTask(url);
    } catch (const URLError& error) {
      fail(attempt, std::nullopt, error.description());
      return;
    }
    task->resume();
    armReceive(attempt);
  }

  void armReceive(std::uint64_t attempt) {
    task->receive([queue = queue, self = weak_from_this(),
                   attempt](URLSessionWebSocketTask::ReceiveResult result) {
      // On the WebSocket thread: straight over to the queue.
      hop(queue, self,
          [attempt, result = std::move(result)](State& state) { state.received(attempt, result); });
    });
  }

  void received(std::uint64_t attempt, const URLSessionWebSocketTask::ReceiveResult& result) {
    if (attempt != generation || isFinished) return;
    if (const auto* error = std::get_if<URLError>(&result)) {
      // A far-end close and a dropped connection arrive here too; the close code is not read.
      fail(attempt, std::nullopt, error->description());
      return;
    }
    if (const auto object = objectIn(std::get<Message>(result))) handle(attempt, *object);
    if (task) armReceive(attempt);
  }

  void handle(std::uint64_t attempt, const JSONValue::Object& object) {
    Frame frame = RedariDictationRequest::frame(object);
    switch (frame.kind) {
      case Frame::Kind::partial:
        if (callbacks.onPartial) callbacks.onPartial(std::move(frame.text));
        return;
      case Frame::Kind::committed:
        if (callbacks.onCommitted) callbacks.onCommitted(std::move(frame.text));
        return;
      case Frame::Kind::failure:
        fail(attempt, std::move(frame.type), std::move(frame.detail));
        return;
      case Frame::Kind::sessionStarted:
        opened();
        return;
      case Frame::Kind::unrecognised:
        return;
    }
  }

  void opened() {
    isOpen = true;
    for (const std::string& held : std::exchange(pending, {})) {
      if (task) sendText(RedariDictationRequest::audioMessage(held));
    }
    if (callbacks.onOpen) callbacks.onOpen();
  }

  void send(std::size_t byteCount, std::string base64) {
    bytesSent += static_cast<std::int64_t>(byteCount);
    if (isFinished) return;
    if (isOpen && task) {
      sendText(RedariDictationRequest::audioMessage(base64));
      return;
    }
    RedariDictationRequest::Queued held = RedariDictationRequest::queue(
        std::move(pending), std::move(base64), RedariDictationRequest::preOpenChunkLimit);
    pending = std::move(held.queue);
    if (held.droppedOldest && callbacks.onTruncatedStart) callbacks.onTruncatedStart();
  }

  void commit() {
    const std::string line = commitLine(bytesSent);
    Log::write(line);
    DictationDiagnosticLog::write(line);
    // A commit before "session_started" is not held for later.
    if (!isFinished && isOpen && task) sendText(std::string(RedariDictationRequest::commitMessage));
  }

  void close() {
    isOpen = false;
    isFinished = true;
    pending.clear();
    if (task) task->cancel(URLSessionWebSocketTask::CloseCode::goingAway, std::nullopt);
    task.reset();
  }

  void fail(std::uint64_t attempt, std::optional<std::string> type,
            std::optional<std::string> detail) {
    if (attempt != generation || isFinished) return;
    close();
    if (callbacks.onFailure) callbacks.onFailure(std::move(type), std::move(detail));
  }

  // A broken socket shows up through the receive loop, so send errors are not looked at.
  void sendText(std::string text) { task->send(Message::string(std::move(text)), nullptr); }

  const Callbacks callbacks;
  const ConfigProvider provideConfig;
  const std::shared_ptr<URLSession> session;
  const boost::asio::any_io_executor providerExecutor;
  const std::weak_ptr<SerialQueue> queue;  // never locked on the queue itself
  std::shared_ptr<URLSessionWebSocketTask> task;
  bool isOpen = false;               // "session_started" arrived: audio goes straight out
  bool isFinished = false;           // closed or failed: nothing more is sent or reported
  std::vector<std::string> pending;  // base64 chunks held before "session_started", oldest first
  std::uint64_t generation = 0;
  std::int64_t bytesSent = 0;  // raw audio bytes handed to send, before base64
};

RedariDictationSession::RedariDictationSession(Callbacks callbacks, ConfigProvider provideConfig,
                                               std::shared_ptr<URLSession> session,
                                               boost::asio::any_io_executor providerExecutor)
    : queue_(std::make_shared<SerialQueue>(std::string(Bundle::kMainBundleIdentifier) +
                                           ".dictation.session")),
      state_(std::make_shared<State>(std::move(callbacks), std::move(provideConfig),
                                     std::move(session), std::move(providerExecutor), queue_)) {}

// Released without close(), the socket would stay open until the far end gave up: close it here.
RedariDictationSession::~RedariDictationSession() { close(); }

void RedariDictationSession::start() {
  queue_->async([state = state_] { state->start(); });
}

void RedariDictationSession::send(const Data& chunk) {
  queue_->async(
      [state = state_, byteCount = chunk.size(), base64 = chunk.base64EncodedString()]() mutable {
        state->send(byteCount, std::move(base64));
      });
}

void RedariDictationSession::commit() {
  queue_->async([state = state_] { state->commit(); });
}

void RedariDictationSession::close() {
  queue_->async([state = state_] { state->close(); });
}

}  // namespace quorvane
