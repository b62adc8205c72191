// A WebSocket server over TLS on 127.0.0.1, for tests of the WebSocket client: a throwaway
// certificate made in-process for one host name (and for 127.0.0.1), one connection at a time.
// It records what the client did (each upgrade's request target and decoded query, every frame,
// the close code it got) and answers from a script: replies right after the upgrade, replies to a
// received text equal to a given one, and replies the test sends when it wants.
//
// Threads: the server runs on its own thread; every public call may come from any thread. Waits
// give up after a few seconds. Destroying the peer drops any connection and joins the thread.
#pragma once

#include "Platform/Foundation/BeastWebSocketTask.hpp"
#include "Platform/Foundation/URL.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::test {

class LoopbackWebSocketPeer {
 public:
  struct Reply {
    enum class Kind { text, close, drop };

    static Reply text(std::string message) { return {Kind::text, std::move(message), 0}; }
    // A closing handshake with this code.
    static Reply close(std::uint16_t code) { return {Kind::close, {}, code}; }
    // The TCP connection closed without any closing handshake, as when the network goes away.
    static Reply drop() { return {Kind::drop, {}, 0}; }

    Kind kind = Kind::text;
    std::string message;
    std::uint16_t code = 0;
  };

  struct Answer {
    std::string when;  // a received text message equal to this
    std::vector<Reply> replies;
  };

  struct Options {
    std::string certificateHost = "realtime.test";
    std::vector<Reply> onUpgrade;
    std::vector<Answer> answers;
    bool keepFrames = true;  // false: count frames only (long streams)
  };

  struct Frame {
    bool text = true;
    std::string payload;

    bool operator==(const Frame&) const = default;
  };

  struct Record {
    int connections = 0;              // TCP connections accepted
    int upgrades = 0;                 // of which completed the WebSocket upgrade
    std::string target;               // the last upgrade's request target, as sent
    std::vector<URLQueryItem> query;  // its query items, decoded
    std::vector<Frame> frames;        // empty unless keepFrames
    std::size_t frameCount = 0;
    std::optional<std::uint16_t> closeCode;  // the client's, once it closed
    bool disconnected = false;  // the last connection is gone (closed, dropped or failed)
  };

  // A way the far end ends a connection mid-stream.
  struct Ending {
    const char* name;
    Reply reply;
  };
  // A peer a client must refuse, with the client options that reach it.
  struct Untrusted {
    const char* name;
    std::unique_ptr<LoopbackWebSocketPeer> peer;
    BeastWebSocketTask::Options clientOptions;
  };

  // A closing handshake with 1011 and a TCP drop.
  static std::vector<Ending> endings();
  // For a client asking for `options.certificateHost`: a self-signed certificate for it under the
  // system's trust only, and a trusted certificate for another host.
  static std::vector<Untrusted> untrustedPeers(Options options);

  explicit LoopbackWebSocketPeer(Options options);
  LoopbackWebSocketPeer() : LoopbackWebSocketPeer(Options{}) {}
  ~LoopbackWebSocketPeer();
  LoopbackWebSocketPeer(const LoopbackWebSocketPeer&) = delete;
  LoopbackWebSocketPeer& operator=(const LoopbackWebSocketPeer&) = delete;

  std::uint16_t port() const;
  const std::string& certificatePEM() const;
  // A "wss" URL on the certificate's host with this path and query (its port is the peer's).
  URL url(const std::string& pathAndQuery) const;
  // Client options that reach this peer and trust its certificate.
  BeastWebSocketTask::Options clientOptions() const;

  // Sends `reply` on the current connection (after the upgrade); dropped when there is none.
  void send(Reply reply);

  Record record() const;
  // Waits until `done` holds for the record; false when it did not in time.
  [[nodiscard]] bool waitFor(const std::function<bool(const Record&)>& done) const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace quorvane::test
