// The WebSocket task over Boost.Beast and OpenSSL: a "wss" connection whose peer is verified
// against the system's trust store, with the URL's host checked against the certificate and sent
// as SNI. At most one message is written at a time (the others wait in order); connecting and the
// TLS handshake give up after 30 seconds, the upgrade and the closing handshake as Beast's client
// defaults say; a message over 1 MiB ends the connection. Why a connection failed is logged (the
// TLS or socket error, never the URL); the task itself reports only URLError codes.
//
// Threads: the public calls post to the executor, and all the work and every completion run there.
// The connection's state lives as long as work on it is under way, so a task may be released at
// any time, on any thread. Requires: the executor's context outlives the work (the URL session
// that owns it joins its thread only when destroyed).
#pragma once

#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/URLSessionWebSocketTask.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

class BeastWebSocketTask final : public URLSessionWebSocketTask {
 public:
  struct Endpoint {
    std::string address;  // a numeric IPv4 or IPv6 address
    std::uint16_t port = 0;

    bool operator==(const Endpoint&) const = default;
  };

  // Both fields exist for tests that run a peer on loopback; the application leaves them empty.
  struct Options {
    // Connect here instead of the URL's host and port. The Host header, SNI and the certificate's
    // name check still use the URL's host.
    std::optional<Endpoint> connectOverride;
    // PEM certificates trusted besides the system store.
    std::string extraTrustAnchorsPEM;

    bool operator==(const Options&) const = default;
  };

  // Requires: `url` is a "wss" URL with a host (URLSession::webSocketTask checks it). Throws
  // boost::system::system_error when `options.extraTrustAnchorsPEM` holds no readable certificate.
  BeastWebSocketTask(const URL& url, const Options& options, boost::asio::any_io_executor executor);
  // Cancels with goingAway unless the connection already ended.
  ~BeastWebSocketTask() override;
  BeastWebSocketTask(const BeastWebSocketTask&) = delete;
  BeastWebSocketTask& operator=(const BeastWebSocketTask&) = delete;

  void resume() override;
  void send(Message message, SendCompletion completion) override;
  void receive(ReceiveCompletion completion) override;
  void cancel(CloseCode code, std::optional<std::string> reason) override;

 private:
  struct Connection;

  std::shared_ptr<Connection> connection_;
};

}  // namespace quorvane
