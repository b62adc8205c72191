// One dictation take's connection to the realtime speech-to-text service: it obtains the take's
// configuration, builds the URL, opens a WebSocket on the given URL session, streams base64 audio
// chunks (holding up to 40 until the service confirms the session), sends the commit frame on
// release, classifies what arrives and reports it through callbacks.
//
// Threads: start, send, commit and close return at once from any thread; their effects run in call
// order on the session's own serial queue, where all of its state lives and every callback is
// called. send() makes the chunk's base64 text on the caller's thread. A take reports at most one
// failure, and nothing after close or a failure.
//
// Lifetime: the controller holds the session (shared with the microphone's drain thread, which
// only sends). Releasing the last reference closes the socket with "going away" as close() would.
// Requires: the last reference is not released inside one of the session's own callbacks, and the
// URL session outlives the sessions made over it.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/Task.hpp"
#include "QuorvaneCaptureCore/RedariDictationRequest.hpp"

namespace quorvane {

class Data;
class SerialQueue;
class URLSession;

class RedariDictationSession final {
 public:
  // Each is called on the session's queue; the receiver hops to its own thread. Any may be empty.
  struct Callbacks {
    // "session_started" arrived; the held chunks were sent first.
    std::function<void()> onOpen;
    // A partial transcript, trimmed, never empty.
    std::function<void(std::string text)> onPartial;
    // A committed or final transcript, trimmed, never empty.
    std::function<void(std::string text)> onCommitted;
    // The take failed and the session has closed itself: type absent for a transport failure.
    std::function<void(std::optional<std::string> type, std::optional<std::string> detail)>
        onFailure;
    // A held chunk was dropped because 40 were already waiting.
    std::function<void()> onTruncatedStart;
  };

  // Supplies the take's configuration (token, keyterms, options); a thrown error fails the take
  // as "auth_error" with the error's description.
  using ConfigProvider = std::function<Task<RedariDictationRequest::Config>()>;

  // Nothing is opened or sent yet. The provider runs as a task on `providerExecutor` (the
  // controller passes the main loop, where the service client lives), never on the session's
  // queue.
  RedariDictationSession(Callbacks callbacks, ConfigProvider provideConfig,
                         std::shared_ptr<URLSession> session,
                         boost::asio::any_io_executor providerExecutor);
  ~RedariDictationSession();
  RedariDictationSession(const RedariDictationSession&) = delete;
  RedariDictationSession& operator=(const RedariDictationSession&) = delete;

  // Begins the take: obtains the configuration, then opens the socket. Called once per session.
  void start();
  // One chunk of 16 kHz, 16-bit little-endian mono PCM: sent at once while the session is open,
  // held until it opens, only counted after it finished.
  void send(const Data& chunk);
  // Logs how much audio was handed over and sends the commit frame if the session is open.
  void commit();
  // Finishes the take without a callback; the socket closes with "going away".
  void close();

 private:
  struct State;

  std::shared_ptr<SerialQueue> queue_;
  std::shared_ptr<State> state_;
};

}  // namespace quorvane
