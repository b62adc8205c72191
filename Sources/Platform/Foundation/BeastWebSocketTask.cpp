/*
 * Runs one TLS WebSocket client connection on a single executor. The task's public calls post to
 * that executor, where a Connection owns the resolver, the TLS context and the Beast stream.
 * resume() spawns a coroutine that resolves the host (or takes the override endpoint), connects,
 * runs the TLS handshake with name checks and then the WebSocket upgrade. Once open, queued sends
 * and receives are pumped one at a time in each direction. A failure goes through end(), which
 * stores one URLError, answers every waiting completion with it and closes the socket; cancel() on
 * an open connection starts Beast's closing handshake instead.
 */
#include "Platform/Foundation/BeastWebSocketTask.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/url/parse.hpp>

#include <chrono>
#include <deque>
#include <exception>
#include <string_view>
#include <utility>

#include "Platform/Dispatch/Task.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Code = URLError::Code;
using Stream = websocket::stream<ssl::stream<beast::tcp_stream>>;

// Applied separately to the TCP connect (set in reach) and to the TLS handshake (set again just
// before it). It is lifted before the upgrade, which Beast's own client timeouts govern from then
// on.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
// read_message_max refuses a bigger message with message_too_big, which codeFor maps to
// dataLengthExceedsMaximum.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// For example, a 200-byte reason is cut to its first 123 bytes.
constexpr std::size_t kMaxCloseReasonBytes = 123;  // what a close frame's payload leaves for text
// Completion token that makes each co_await yield a tuple headed by the error code instead of
// throwing, so every step checks its own error.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// Where a connection stands; each step fails with its own URL error.
enum class Stage { resolving, connecting, securing, upgrading, receiving, sending };

// Gives the step's text for the log line built by fail(), e.g. "TLS handshake failed: …". The
// fallback after the switch covers a value outside the enum.
const char* name(Stage stage) {
  switch (stage) {
    case Stage::resolving:
      return "host lookup";
    case Stage::connecting:
      return "connect";
    case Stage::securing:
      return "TLS handshake";
    case Stage::upgrading:
      return "upgrade";
    case Stage::receiving:
      return "receive";
    case Stage::sending:
      return "send";
  }
  return "operation";
}

// Maps a failed step and its error to the code reported to callers. A timeout wins over the stage:
// the deadline firing during the TLS handshake gives timedOut, not secureConnectionFailed.
Code codeFor(Stage stage, const beast::error_code& error) {
  if (error == beast::error::timeout) return Code::timedOut;
  switch (stage) {
    case Stage::resolving:
      return Code::cannotFindHost;
    case Stage::connecting:
      // Only a missing route or a down interface counts as no Internet; a refused or unreachable
      // host stays cannotConnectToHost.
      return error == asio::error::network_unreachable || error == asio::error::network_down
                 ? Code::notConnectedToInternet
                 : Code::cannotConnectToHost;
    case Stage::securing:
      return Code::secureConnectionFailed;
    case Stage::upgrading:
      return Code::badServerResponse;
    case Stage::receiving:
      return error == websocket::error::message_too_big ? Code::dataLengthExceedsMaximum
                                                        : Code::networkConnectionLost;
    case Stage::sending:
      return Code::networkConnectionLost;
  }
  return Code::unknown;
}

// Where to connect and what to ask for, taken from the URL once.
struct Target {
  std::string host;  // for the name check and SNI; IPv6 without brackets
  std::uint16_t port = 443;
  // Sent as the Host header: IPv6 in brackets, with ":port" only when the port is not 443.
  std::string hostHeader;
  std::string requestTarget;  // path and query exactly as the URL has them
};

Target targetOf(const URL& url) {
  Target target;
  target.host = url.host().value_or("");
  target.port = static_cast<std::uint16_t>(url.port().value_or(443));
  // The host holds no port, so a colon marks an IPv6 literal, which the Host header needs in
  // brackets.
  const bool ipv6 = target.host.find(':') != std::string::npos;
  target.hostHeader = ipv6 ? "[" + target.host + "]" : target.host;
  if (target.port != 443) target.hostHeader += ":" + std::to_string(target.port);
  const auto parsed = boost::urls::parse_uri(url.absoluteString());
  target.requestTarget = parsed && !parsed->encoded_path().empty()
                             ? std::string(parsed->encoded_path())
                             : std::string("/");
  if (const auto query = url.query()) target.requestTarget += "?" + *query;
  return target;
}

// make_address succeeds only on numeric IPv4 or IPv6 text, so this is true just for address
// literals.
bool isAddressLiteral(const std::string& host) {
  boost::system::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

// Builds a client context that refuses SSL 2/3 and TLS 1.0/1.1, trusts the default system paths
// plus any extra PEM, and demands a verified peer. add_certificate_authority throws on PEM it
// cannot read, and the constructor passes that on.
ssl::context makeTlsContext(const std::string& extraTrustAnchorsPEM) {
  ssl::context tls(ssl::context::tls_client);
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  tls.set_default_verify_paths();
  if (!extraTrustAnchorsPEM.empty())
    tls.add_certificate_authority(asio::buffer(extraTrustAnchorsPEM));
  tls.set_verify_mode(ssl::verify_peer);
  return tls;
}

}  // namespace

// Executor thread only, after construction.
struct BeastWebSocketTask::Connection : std::enable_shared_from_this<Connection> {
  // Pumps act only in open. The connect coroutine checks for connecting after each await, so a
  // cancel or end during a step stops it without a second report.
  enum class Phase { suspended, connecting, open, closing, ended };

  // A queued message with its completion, which may be empty; every caller tests it before
  // calling.
  struct PendingSend {
    Message message;
    SendCompletion completion;
  };

  // tls is declared before ws, so the context exists when the stream is built from it.
  Connection(Target where, const Options& options, asio::any_io_executor runOn)
      : executor(std::move(runOn)),
        target(std::move(where)),
        connectOverride(options.connectOverride),
        tls(makeTlsContext(options.extraTrustAnchorsPEM)),
        resolver(executor),
        ws(executor, tls) {}

  // Acts only from suspended, so a repeated resume(), or one after cancel(), does nothing. The
  // spawn's handler turns an escaped exception into end(unknown); a normal return needs nothing,
  // since connect() reports its own failures.
  void resume() {
    if (phase != Phase::suspended) return;
    phase = Phase::connecting;
    asio::co_spawn(
        executor, [self = shared_from_this()] { return self->connect(); },
        [self = shared_from_this()](std::exception_ptr error) {
          if (error) self->end(Code::unknown, describeException(error));
        });
  }

  // After the connection has ended, the completion is answered at once with the stored error.
  // Otherwise the message queues and goes out once the connection is open and no write is in
  // flight.
  void send(Message message, SendCompletion completion) {
    if (failure) {
      if (completion) completion(failure);
      return;
    }
    sends.push_back({std::move(message), std::move(completion)});
    pumpWrites();
  }

  // The completion is called without a check for emptiness, so callers must pass one.
  void receive(ReceiveCompletion completion) {
    if (failure) {
      completion(*failure);
      return;
    }
    receives.push_back(std::move(completion));
    pumpReads();
  }

  // Answers every queued send and receive with cancelled and sets failure, which refuses later
  // calls. Before the connection is open it drops the lookup and the socket. Once open it starts
  // the close handshake, but only after an in-flight write ends: onWrite then calls startClose,
  // because Beast allows one write under way at a time.
  void cancel(CloseCode code, std::optional<std::string> reason) {
    if (failure) return;
    const Phase was = phase;
    failPending(URLError(Code::cancelled));
    if (was != Phase::open) {
      phase = Phase::ended;
      abandon();
      return;
    }
    phase = Phase::closing;
    std::string text = std::move(reason).value_or("");
    if (text.size() > kMaxCloseReasonBytes) text.resize(kMaxCloseReasonBytes);
    closeReason = websocket::close_reason(static_cast<websocket::close_code>(code), text);
    if (!writing) startClose();
  }

  Task<void> connect() {
    if (!co_await reach()) co_return;
    ssl::stream<beast::tcp_stream>& secure = ws.next_layer();
    // SNI carries names only, never address literals.
    if (!isAddressLiteral(target.host))
      SSL_set_tlsext_host_name(secure.native_handle(), target.host.c_str());
    // Rejects a certificate whose names do not match the URL's host, even when its chain is
    // trusted.
    secure.set_verify_callback(ssl::host_name_verification(target.host));
    beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
    auto [handshakeError] = co_await secure.async_handshake(ssl::stream_base::client, kAwait);
    // cancel() or end() ran during the handshake and has already answered every waiter.
    if (phase != Phase::connecting) co_return;
    if (handshakeError) {
      // Tells a rejected certificate apart from other handshake failures: X509_V_OK means
      // verification was not the cause.
      const long verified = SSL_get_verify_result(secure.native_handle());
      if (verified != X509_V_OK) {
        end(Code::serverCertificateUntrusted,
            std::string("TLS handshake failed: ") + X509_verify_cert_error_string(verified));
      } else {
        fail(Stage::securing, handshakeError);
      }
      co_return;
    }
    // Clears the socket deadline so it cannot fire on the open connection; the websocket timeout
    // option set next takes over.
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws.read_message_max(kMaxMessageBytes);
    auto [upgradeError] =
        co_await ws.async_handshake(target.hostHeader, target.requestTarget, kAwait);
    if (phase != Phase::connecting) co_return;
    if (upgradeError) {
      fail(Stage::upgrading, upgradeError);
      co_return;
    }
    // Sends and receives queued while connecting are started now.
    phase = Phase::open;
    pumpWrites();
    pumpReads();
  }

  // The TCP connection to the override or to the URL's host; false when it failed or was cancelled.
  Task<bool> reach() {
    beast::tcp_stream& socket = beast::get_lowest_layer(ws);
    socket.expires_after(kConnectTimeout);
    // The override skips DNS. Only its address is parsed, so a bad address fails as a connect
    // error.
    if (connectOverride) {
      boost::system::error_code parseError;
      const auto address = asio::ip::make_address(connectOverride->address, parseError);
      if (parseError) {
        fail(Stage::connecting, parseError);
        co_return false;
      }
      auto [error] =
          co_await socket.async_connect(tcp::endpoint(address, connectOverride->port), kAwait);
      co_return connected(error);
    }
    // The range connect below tries each resolved endpoint in turn until one accepts.
    auto [lookupError, endpoints] =
        co_await resolver.async_resolve(target.host, std::to_string(target.port), kAwait);
    // cancel() and end() cancel the resolver, so the lookup ends aborted; returning here keeps
    // that from being reported as a lookup failure.
    if (phase != Phase::connecting) co_return false;
    if (lookupError) {
      fail(Stage::resolving, lookupError);
      co_return false;
    }
    auto [error, endpoint] = co_await socket.async_connect(endpoints, kAwait);
    co_return connected(error);
  }

  // Shared tail of both connect paths: a cancel or end during the connect gives false without a
  // report, since the waiters were already answered.
  bool connected(const beast::error_code& error) {
    if (phase != Phase::connecting) return false;
    if (error) fail(Stage::connecting, error);
    return !error;
  }

  // One read at a time, and only while a receive waits; the message it reads goes to the oldest
  // receive.
  void pumpReads() {
    if (phase != Phase::open || reading || receives.empty()) return;
    reading = true;
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->onRead(error);
    });
  }

  void onRead(const beast::error_code& error) {
    reading = false;
    if (phase != Phase::open) return;  // the pending receives were answered when it ended
    if (error) {
      fail(Stage::receiving, error);
      return;
    }
    // got_text tells a text frame from a binary one. The whole message is copied out and the
    // buffer emptied for the next read.
    Message message{ws.got_text() ? Message::Kind::string : Message::Kind::data,
                    beast::buffers_to_string(buffer.data())};
    buffer.consume(buffer.size());
    const ReceiveCompletion completion = std::move(receives.front());
    receives.pop_front();
    completion(std::move(message));
    // Starts another read if more receives wait.
    pumpReads();
  }

  // Moves the oldest send into inFlight so its payload stays alive until async_write completes.
  // ws.text sets the frame type for this one message.
  void pumpWrites() {
    if (phase != Phase::open || writing || sends.empty()) return;
    writing = true;
    inFlight = std::move(sends.front());
    sends.pop_front();
    ws.text(inFlight->message.kind == Message::Kind::string);
    ws.async_write(asio::buffer(inFlight->message.payload),
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     self->onWrite(error);
                   });
  }

  // The completion is taken out first, so inFlight is clear before any callback runs. A write
  // error while open ends the connection, so the completion gets the stored failure. After a
  // cancel it gets cancelled, and a successful write gets no error.
  void onWrite(const beast::error_code& error) {
    writing = false;
    const SendCompletion completion = std::move(inFlight->completion);
    inFlight.reset();
    if (phase == Phase::open && error) fail(Stage::sending, error);
    if (completion) {
      completion(error ? failure.value_or(URLError(codeFor(Stage::sending, error)))
                       : std::optional<URLError>());
    }
    // A close requested while this write was in flight starts now, in place of the next write.
    if (phase == Phase::closing) {
      startClose();
      return;
    }
    pumpWrites();
  }

  // Beast sends the close frame, waits for the answer (reading on its own when no read is under
  // way) and then shuts the connection down.
  void startClose() {
    // The handler ignores the close result: the connection is over either way, and cancel()
    // already answered the waiters.
    ws.async_close(closeReason,
                   [self = shared_from_this()](beast::error_code) { self->phase = Phase::ended; });
  }

  // Logs the step and the error's text, e.g. "connect failed: " followed by the system's message,
  // and reports the mapped code.
  void fail(Stage stage, const beast::error_code& error) {
    end(codeFor(stage, error), std::string(name(stage)) + " failed: " + error.message());
  }

  // Ends the connection for good: logs why (never the URL) and answers everything still waiting.
  void end(Code code, const std::string& why) {
    // The first ending wins: later errors, such as the aborted operations abandon() causes, are
    // neither logged nor reported.
    if (failure) return;
    Log::write("websocket: " + why);
    phase = Phase::ended;
    failPending(URLError(code));
    abandon();
  }

  // failure is set first and the queues are swapped out before the callbacks run. A completion
  // that queues more work therefore meets the failure and cannot change the deque being walked.
  void failPending(const URLError& error) {
    failure = error;
    std::deque<PendingSend> unsent = std::exchange(sends, {});
    std::deque<ReceiveCompletion> waiting = std::exchange(receives, {});
    for (PendingSend& pending : unsent) {
      if (pending.completion) pending.completion(error);
    }
    for (ReceiveCompletion& completion : waiting) completion(error);
  }

  // Drops the connection without a closing handshake; operations under way end as aborted.
  void abandon() {
    // Closing the socket makes each pending connect, read or write complete with an error; their
    // handlers then find the phase no longer open or connecting.
    resolver.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  const asio::any_io_executor executor;
  const Target target;
  const std::optional<Endpoint> connectOverride;
  ssl::context tls;
  tcp::resolver resolver;
  Stream ws;
  // Holds one incoming message at a time; emptied after each read.
  beast::flat_buffer buffer;
  Phase phase = Phase::suspended;
  std::optional<URLError> failure;  // set once nothing more can be sent or received
  std::deque<PendingSend> sends;
  // The message being written, kept here so its payload outlives async_write.
  std::optional<PendingSend> inFlight;
  // Set with inFlight by pumpWrites and cleared by onWrite. cancel() checks it to hold the close
  // back.
  bool writing = false;
  std::deque<ReceiveCompletion> receives;
  bool reading = false;
  // Set by cancel() and read by startClose(), which may run later from onWrite.
  websocket::close_reason closeReason;
};

// Parses the URL and builds the TLS context on the calling thread, so a bad trust anchor throws
// here rather than on the executor.
BeastWebSocketTask::BeastWebSocketTask(const URL& url, const Options& options,
                                       asio::any_io_executor executor)
    : connection_(std::make_shared<Connection>(targetOf(url), options, std::move(executor))) {}

// Posts the cancel like any other call. The posted work holds its own shared_ptr, so the
// Connection outlives the task object.
BeastWebSocketTask::~BeastWebSocketTask() { cancel(CloseCode::goingAway, std::nullopt); }

// Each public call copies the shared_ptr into the posted work, so the Connection stays alive until
// that work runs even when the task is released first.
void BeastWebSocketTask::resume() {
  asio::post(connection_->executor, [connection = connection_] { connection->resume(); });
}

void BeastWebSocketTask::send(Message message, SendCompletion completion) {
  asio::post(connection_->executor, [connection = connection_, message = std::move(message),
                                     completion = std::move(completion)]() mutable {
    connection->send(std::move(message), std::move(completion));
  });
}

void BeastWebSocketTask::receive(ReceiveCompletion completion) {
  asio::post(connection_->executor,
             [connection = connection_, completion = std::move(completion)]() mutable {
               connection->receive(std::move(completion));
             });
}

void BeastWebSocketTask::cancel(CloseCode code, std::optional<std::string> reason) {
  asio::post(connection_->executor,
             [connection = connection_, code, reason = std::move(reason)]() mutable {
               connection->cancel(code, std::move(reason));
             });
}

}  // namespace quorvane
