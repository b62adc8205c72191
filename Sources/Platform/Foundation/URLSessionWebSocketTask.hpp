// A WebSocket connection made by a URL session: created suspended, connected by resume(), then
// messages are sent and received one completion at a time until cancel() or a failure ends it.
//
// Sends and receives may be asked for before the connection is open: they wait for it, in order.
// Every completion runs on the session's WebSocket thread, never inside the call that asked for it.
// A failure (the connection could not be made, the far end closed, the network dropped) fails the
// receive and send waiting then and every later one with the same URLError; after cancel() they
// fail as cancelled. An error's description never contains the URL: its query may carry a token.
//
// Threads: every call from any thread. Shared by its users; destroying the last reference cancels
// the connection with goingAway.
#pragma once

#include "Platform/Foundation/URLError.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorvane {

class URLSessionWebSocketTask {
 public:
  struct Message {
    enum class Kind { string, data };

    static Message string(std::string text) { return {Kind::string, std::move(text)}; }
    static Message data(std::string bytes) { return {Kind::data, std::move(bytes)}; }

    Kind kind = Kind::string;
    std::string payload;  // the text (as received, UTF-8 unchecked) or the bytes

    bool operator==(const Message&) const = default;
  };

  // The close codes the application sends.
  enum class CloseCode : std::uint16_t { normalClosure = 1000, goingAway = 1001 };

  using SendCompletion = std::function<void(std::optional<URLError> error)>;
  using ReceiveResult = std::variant<Message, URLError>;
  using ReceiveCompletion = std::function<void(ReceiveResult result)>;

  virtual ~URLSessionWebSocketTask() = default;

  // Starts connecting: the TCP connection, the TLS handshake and the WebSocket upgrade. Only the
  // first call counts.
  virtual void resume() = 0;
  // Sends one message; `completion` (which may be empty) gets an error when it could not be sent.
  virtual void send(Message message, SendCompletion completion) = 0;
  // Delivers the next message that arrives, or the error that ended the connection.
  virtual void receive(ReceiveCompletion completion) = 0;
  // Closes with `code` (and `reason`, at most 123 bytes, cut there) after the message being
  // written; messages not yet sent are dropped. A connection still being made is abandoned.
  virtual void cancel(CloseCode code, std::optional<std::string> reason) = 0;
};

}  // namespace quorvane
