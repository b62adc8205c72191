/*
 * Runs a TLS WebSocket server on a loopback port for client tests. A self-signed certificate is
 * made with OpenSSL at construction. A single-threaded io_context on its own thread then accepts
 * connections one after another: each one gets the TLS handshake and the upgrade, and is then read
 * frame by frame, while replies go out through a per-connection queue, one write at a time. Each
 * change to the Record happens under a mutex and wakes a condition variable that waitFor blocks
 * on. send posts to the server's context, record and waitFor take the lock, and the other
 * accessors read fields fixed at construction.
 */
#include "Support/LoopbackWebSocketPeer.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "Platform/Dispatch/Task.hpp"
#include "Platform/Dispatch/Thread.hpp"

namespace quorvane::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Stream = websocket::stream<ssl::stream<beast::tcp_stream>>;

// Makes each co_await return its error code in a tuple instead of throwing, so a failed step ends
// its coroutine with co_return.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// Waits end at the event they wait for; the patience only bounds a wait whose event never comes,
// and a TLS handshake under the sanitizers on a starved machine can take several seconds.
constexpr auto kPatience = std::chrono::seconds(60);

// Deleters that hand each OpenSSL object to its matching free function when its unique_ptr lets
// go.
struct KeyDelete {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertificateDelete {
  void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
struct ExtensionDelete {
  void operator()(X509_EXTENSION* extension) const noexcept { X509_EXTENSION_free(extension); }
};
struct BioDelete {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};

// Turns any failed OpenSSL step into an exception that names the step, so certificate making stops
// at the first failure.
void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + step + " failed");
}

// Writes one PEM object into a memory BIO through `write` and copies out the bytes. `write` must
// return 1 on success, as the PEM writers do.
std::string pemOf(const std::function<int(BIO*)>& write) {
  const std::unique_ptr<BIO, BioDelete> bio(BIO_new(BIO_s_mem()));
  check(bio && write(bio.get()) == 1, "PEM writing");
  char* data = nullptr;
  // BIO_get_mem_data points `data` into the BIO's own buffer, so the string copy must be made
  // before the BIO is freed at return.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// The PEM text that goes into the server's TLS context and to clients as a trust anchor.
struct Credentials {
  std::string certificatePEM;
  std::string keyPEM;
};

// A self-signed P-256 certificate for `host` and 127.0.0.1, valid from an hour ago for a day.
Credentials makeCredentials(const std::string& host) {
  // One key on the P-256 curve both goes into the certificate as its public key and signs it.
  const std::unique_ptr<EVP_PKEY, KeyDelete> key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  const std::unique_ptr<X509, CertificateDelete> certificate(X509_new());
  X509* cert = certificate.get();
  // The version field counts from zero, so 2 means X.509 v3, the version that carries extensions
  // such as subject alternative names.
  check(cert && X509_set_version(cert, 2) == 1, "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1, "serial number");
  // X509_gmtime_adj offsets from the current time in seconds: -3600 is an hour back, and 86400
  // below is a day ahead.
  check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "validity start");
  check(X509_gmtime_adj(X509_getm_notAfter(cert), 86400) != nullptr, "validity end");
  check(X509_set_pubkey(cert, key.get()) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1,
                                   0) == 1,
        "subject");
  // The issuer is set to the subject name, which makes the certificate self-signed.
  check(X509_set_issuer_name(cert, name) == 1, "issuer");
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is both issuer and subject for the extension context, with no request,
  // revocation list or flags.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  const std::string alternativeNames = "DNS:" + host + ",IP:127.0.0.1";
  const std::unique_ptr<X509_EXTENSION, ExtensionDelete> names(
      X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternativeNames.c_str()));
  check(names && X509_add_ext(cert, names.get(), -1) == 1, "subject alternative names");
  // Signing comes last, after every field and extension is set, since the signature covers only
  // what is already there.
  check(X509_sign(cert, key.get(), EVP_sha256()) > 0, "signing");
  // Both writers run here, before `certificate` and `key` are freed at return, so the copied raw
  // pointer is still valid.
  return {pemOf([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); }),
          pemOf([&key](BIO* bio) {
            return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
          })};
}

}  // namespace

struct LoopbackWebSocketPeer::Server {
  // One accepted connection; its writes go out one at a time from `outbox`. Server thread only.
  struct Connection {
    Connection(tcp::socket socket, ssl::context& tls) : ws(std::move(socket), tls) {}
    Stream ws;
    std::deque<Reply> outbox;
    // True while an async write or close is outstanding; pump starts nothing new until that
    // completion clears it.
    bool writing = false;
  };

  explicit Server(Options peerOptions)
      : options(std::move(peerOptions)), credentials(makeCredentials(options.certificateHost)) {
    tls.use_certificate_chain(asio::buffer(credentials.certificatePEM));
    tls.use_private_key(asio::buffer(credentials.keyPEM), ssl::context::pem);
    acceptor.open(tcp::v4());
    acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    // The accept coroutine is queued on the context; it runs only once the thread calls run().
    asio::co_spawn(context, acceptLoop(), asio::detached);
    thread.setName("loopback.wss");
    thread.start();
  }

  // Stopping the context abandons pending operations. Joining waits for run() to return before the
  // members it uses are destroyed.
  ~Server() {
    context.stop();
    thread.join();
  }

  // Serves connections strictly one after another: the next accept starts only when serve returns,
  // so a second client waits in the listen backlog.
  Task<void> acceptLoop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(kAwait);
      // An accept error ends the loop for good, and no further connections are taken.
      if (error) co_return;
      update([](Record& r) {
        ++r.connections;
        r.disconnected = false;
      });
      auto connection = std::make_shared<Connection>(std::move(socket), tls);
      // Held weakly, so send() reaches this connection only while something on the server thread
      // still owns it.
      current = connection;
      co_await serve(connection);
      // Set however serve ended: after a close, a drop, or a failed handshake, read or accept.
      update([](Record& r) { r.disconnected = true; });
    }
  }

  Task<void> serve(std::shared_ptr<Connection> connection) {
    Stream& ws = connection->ws;
    // The 60-second limit covers only the TLS handshake and the HTTP upgrade read; it is lifted
    // before the WebSocket accept.
    beast::get_lowest_layer(ws).expires_after(kPatience);
    auto [handshakeError] =
        co_await ws.next_layer().async_handshake(ssl::stream_base::server, kAwait);
    if (handshakeError) co_return;
    beast::flat_buffer buffer;
    http::request<http::string_body> upgrade;
    // The upgrade request is read here so that it is still at hand after the accept, for the
    // target and query recorded below.
    auto [readError, bytes] = co_await http::async_read(ws.next_layer(), buffer, upgrade, kAwait);
    if (readError) co_return;
    // Without this, an idle but healthy connection would be cut when the handshake limit ran out.
    beast::get_lowest_layer(ws).expires_never();
    auto [acceptError] = co_await ws.async_accept(upgrade, kAwait);
    if (acceptError) co_return;
    const std::string target(upgrade.target());
    update([&target](Record& r) {
      ++r.upgrades;
      r.target = target;
      const auto parsed = URL::fromString("wss://peer" + target);
      r.query = parsed ? parsed->queryItems() : std::vector<URLQueryItem>{};
    });
    // Upgrade replies are queued before the first read, so they go out even if the client never
    // sends anything.
    for (const Reply& reply : options.onUpgrade) enqueue(connection, reply);
    co_await readFrames(connection);
  }

  Task<void> readFrames(std::shared_ptr<Connection> connection) {
    Stream& ws = connection->ws;
    for (;;) {
      beast::flat_buffer buffer;
      auto [error, bytes] = co_await ws.async_read(buffer, kAwait);
      if (error) {
        // Only a proper closing handshake from the client records a code. A drop or any other
        // error leaves closeCode as it was, including a value left from an earlier connection.
        if (error == websocket::error::closed) {
          const std::uint16_t code = ws.reason().code;
          update([code](Record& r) { r.closeCode = code; });
        }
        co_return;
      }
      // got_text() tells whether the message was text or binary. Binary frames are recorded but
      // never match an answer.
      const Frame frame{ws.got_text(), beast::buffers_to_string(buffer.data())};
      // Recorded before answering: a client that sees the answer finds its frame recorded.
      update([this, &frame](Record& r) {
        ++r.frameCount;
        if (options.keepFrames) r.frames.push_back(frame);
      });
      // Every answer whose `when` equals the text fires, in script order, so two answers with the
      // same text both reply.
      for (const Answer& answer : options.answers) {
        if (frame.text && frame.payload == answer.when) {
          for (const Reply& reply : answer.replies) enqueue(connection, reply);
        }
      }
    }
  }

  // Must run on the server thread, because the outbox and the writing flag are not guarded by the
  // mutex.
  void enqueue(const std::shared_ptr<Connection>& connection, Reply reply) {
    connection->outbox.push_back(std::move(reply));
    pump(connection);
  }

  // Starts at most one reply per call and nothing while a write or close is outstanding. A text
  // write's completion calls pump again for the next reply.
  void pump(const std::shared_ptr<Connection>& connection) {
    if (connection->writing || connection->outbox.empty()) return;
    Reply reply = std::move(connection->outbox.front());
    connection->outbox.pop_front();
    Stream& ws = connection->ws;
    switch (reply.kind) {
      // Closes the socket at once without a closing handshake. The pending read then completes
      // with an error and serve ends.
      case Reply::Kind::drop: {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
        return;
      }
      case Reply::Kind::close:
        connection->writing = true;
        ws.async_close(websocket::close_reason(reply.code),
                       [connection](beast::error_code) { connection->writing = false; });
        return;
      case Reply::Kind::text: {
        connection->writing = true;
        // The message moves to the heap and the completion handler keeps it, because the buffer
        // must outlive the asynchronous write.
        auto message = std::make_shared<std::string>(std::move(reply.message));
        // Sets the message type for this write and for later writes on the stream.
        ws.text(true);
        ws.async_write(asio::buffer(*message),
                       [this, connection, message](beast::error_code, std::size_t) {
                         connection->writing = false;
                         pump(connection);
                       });
        return;
      }
    }
  }

  // Every record change goes through here. It applies the change under the mutex and wakes all
  // waiters, which then recheck their predicates.
  void update(const std::function<void(Record&)>& change) {
    const std::lock_guard lock(mutex);
    change(record);
    changed.notify_all();
  }

  const Options options;
  const Credentials credentials;
  ssl::context tls{ssl::context::tls_server};  // before the context: its connections use it
  // Concurrency hint 1: a single thread runs this context.
  asio::io_context context{1};
  tcp::acceptor acceptor{context};
  std::uint16_t port = 0;
  std::weak_ptr<Connection> current;  // server thread only
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Record record;  // guarded by mutex
  // Declared last, so every member the thread touches exists before it; the constructor body
  // starts it.
  Thread thread{[this] { context.run(); }};
};

std::vector<LoopbackWebSocketPeer::Ending> LoopbackWebSocketPeer::endings() {
  return {{"closing handshake 1011", Reply::close(1011)}, {"TCP dropped", Reply::drop()}};
}

// Both peers use the caller's options. The first keeps the right host, but its client options drop
// the extra trust anchor. The second is trusted, but its certificate names elsewhere.test, so a
// client asking for the original host sees a mismatch.
std::vector<LoopbackWebSocketPeer::Untrusted> LoopbackWebSocketPeer::untrustedPeers(
    Options options) {
  std::vector<Untrusted> peers;
  auto selfSigned = std::make_unique<LoopbackWebSocketPeer>(options);
  BeastWebSocketTask::Options systemTrustOnly = selfSigned->clientOptions();
  systemTrustOnly.extraTrustAnchorsPEM.clear();
  peers.push_back({"self-signed, system trust only", std::move(selfSigned), systemTrustOnly});
  // `options` was taken by value, so this change reaches only the second peer.
  options.certificateHost = "elsewhere.test";
  auto otherHost = std::make_unique<LoopbackWebSocketPeer>(options);
  BeastWebSocketTask::Options trusted = otherHost->clientOptions();
  peers.push_back({"certificate for another host", std::move(otherHost), trusted});
  return peers;
}

LoopbackWebSocketPeer::LoopbackWebSocketPeer(Options options)
    : server_(std::make_unique<Server>(std::move(options))) {}

LoopbackWebSocketPeer::~LoopbackWebSocketPeer() = default;

std::uint16_t LoopbackWebSocketPeer::port() const { return server_->port; }

const std::string& LoopbackWebSocketPeer::certificatePEM() const {
  return server_->credentials.certificatePEM;
}

URL LoopbackWebSocketPeer::url(const std::string& pathAndQuery) const {
  return *URL::fromString("wss://" + server_->options.certificateHost + ":" +
                          std::to_string(port()) + pathAndQuery);
}

BeastWebSocketTask::Options LoopbackWebSocketPeer::clientOptions() const {
  return {.connectOverride = BeastWebSocketTask::Endpoint{"127.0.0.1", port()},
          .extraTrustAnchorsPEM = certificatePEM()};
}

void LoopbackWebSocketPeer::send(Reply reply) {
  // Posted because only the server thread touches connections. The raw server pointer holds, since
  // the destructor stops the context before the server is freed. With no live connection the reply
  // is dropped.
  asio::post(server_->context, [server = server_.get(), reply = std::move(reply)] {
    if (auto connection = server->current.lock()) server->enqueue(connection, reply);
  });
}

// Returns a copy taken under the lock, so the caller can read it while the server keeps recording.
LoopbackWebSocketPeer::Record LoopbackWebSocketPeer::record() const {
  const std::lock_guard lock(server_->mutex);
  return server_->record;
}

bool LoopbackWebSocketPeer::waitFor(const std::function<bool(const Record&)>& done) const {
  std::unique_lock lock(server_->mutex);
  // The predicate is checked first, then again after each notify from update. The result is false
  // if it still fails after 60 seconds.
  return server_->changed.wait_for(lock, kPatience, [&] { return done(server_->record); });
}

}  // namespace quorvane::test
