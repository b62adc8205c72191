/*
 * Runs two loopback HTTP servers, one standing in for the web application and one for the backend,
 * that journal every request and answer it from a per-route queue of scripted replies, falling
 * back to a per-route default responder. A request flows from the library's catch-all handlers
 * into handle, which classifies it with routeRules, picks its entry, streams the body through
 * BodySink, journals it, then builds the reply and sends it after any gate or delay. One mutex in
 * Impl guards the scripts, defaults, journal, session, stored objects and meeting rows, which
 * tests read and change through the public methods. The constructor fills the session and
 * defaults, registers handlers, binds and only then starts the listening threads; the destructor
 * releases every waiting handler before stopping the servers.
 */
#include "FakeService/FakeQuorvaneService.hpp"

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <variant>

namespace quorvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// putObject and deleteObject strip exactly this many characters from the path to get the object
// key, which their route patterns guarantee is there.
constexpr std::string_view kObjectPrefix = "/storage/v1/object/audio/";

// backend chooses which of the two servers the rule applies to; method is compared exactly, and
// path must match the whole request path without its query.
struct RouteRule {
  FakeRoute route;
  bool backend;
  const char* method;
  std::regex path;
};

// Built once, on first use, because constructing std::regex is costly; the first matching rule
// wins, and the meeting rows share one path, told apart only by method.
const std::vector<RouteRule>& routeRules() {
  static const std::vector<RouteRule> rules = {
      {FakeRoute::upcoming, false, "GET", std::regex("/api/calendar/macos/upcoming")},
      {FakeRoute::preferences, false, "GET", std::regex("/api/macos/preferences")},
      {FakeRoute::recentShares, false, "GET", std::regex("/api/macos/recent-shares")},
      {FakeRoute::brief, false, "GET", std::regex("/api/macos/brief")},
      {FakeRoute::prepareCapture, false, "POST", std::regex("/api/macos/captures/prepare")},
      {FakeRoute::calendarDraft, false, "POST", std::regex("/api/calendar/drafts")},
      {FakeRoute::dictationConfig, false, "GET", std::regex("/api/dictation/config")},
      {FakeRoute::limits, false, "GET", std::regex("/api/limits")},
      {FakeRoute::transcribe, false, "POST", std::regex("/api/transcribe")},
      {FakeRoute::nativeBounce, false, "GET", std::regex("/auth/native-bounce")},
      {FakeRoute::authorize, true, "GET", std::regex("/auth/v1/authorize")},
      {FakeRoute::token, true, "POST", std::regex("/auth/v1/token")},
      {FakeRoute::user, true, "GET", std::regex("/auth/v1/user")},
      {FakeRoute::insertMeeting, true, "POST", std::regex("/rest/v1/meetings")},
      {FakeRoute::patchMeeting, true, "PATCH", std::regex("/rest/v1/meetings")},
      {FakeRoute::deleteMeeting, true, "DELETE", std::regex("/rest/v1/meetings")},
      {FakeRoute::putObject, true, "POST", std::regex("/storage/v1/object/audio/.+")},
      {FakeRoute::deleteObject, true, "DELETE", std::regex("/storage/v1/object/audio/.+")},
  };
  return rules;
}

// Example: a backend DELETE of "/storage/v1/object/audio/u1/a.m4a" gives deleteObject, while the
// same request to the web server gives unknown, and "/api/limits/x" is unknown because regex_match
// needs a full match.
FakeRoute routeOf(bool backend, const std::string& method, const std::string& path) {
  for (const RouteRule& rule : routeRules()) {
    if (rule.backend == backend && method == rule.method && std::regex_match(path, rule.path))
      return rule.route;
  }
  return FakeRoute::unknown;
}

// Header names compare case-insensitively; checking sizes first keeps strncasecmp within both
// views, so "apikey" and "apikey-x" differ.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Two lowercase digits per byte, high nibble first: byte 0xAF gives "af", so a 32-byte SHA-256
// gives 64 characters.
std::string hex(const unsigned char* bytes, unsigned size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xF];
  }
  return text;
}

// Counts and hashes a body as it streams in, keeping only its first bytes.
class BodySink {
 public:
  // The context lives as long as the sink and is released by Free; SHA-256 is chosen here, so
  // finish yields a 32-byte digest.
  BodySink() : digest_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr);
  }

  // Every byte is hashed and counted, but only the first kKeptBodyBytes are kept; the inner min
  // keeps the subtraction from wrapping once kept_ is full. Example with a cap of N: a first chunk
  // of N+10 keeps N, and every later chunk keeps 0.
  void take(const char* data, std::size_t size) {
    EVP_DigestUpdate(digest_.get(), data, size);
    const std::size_t keep =
        std::min(size, RecordedRequest::kKeptBodyBytes -
                           std::min(kept_.size(), RecordedRequest::kKeptBodyBytes));
    kept_.append(data, keep);
    bytes_ += size;
  }

  // Moves the kept bytes out, so it runs once, after the last take; a request without a body still
  // records bodyBytes 0 and the digest of empty input.
  void finish(RecordedRequest& request) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(digest_.get(), sum, &size);
    request.body = std::move(kept_);
    request.bodyBytes = bytes_;
    request.bodySHA256 = hex(sum, size);
  }

 private:
  // Deleter type so the unique_ptr releases the context through EVP_MD_CTX_free.
  struct Free {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> digest_;
  std::string kept_;
  std::uint64_t bytes_ = 0;
};

// Borrows URL's query encoding by attaching the items to a throwaway "x:" URL; gives "" when there
// is no query.
std::string encodedQuery(const std::vector<URLQueryItem>& items) {
  return URL::fromString("x:")->withQueryItems(items).query().value_or("");
}

// The random UUID makes each refresh token distinct, e.g. "refresh-" followed by a lowercase UUID.
std::string randomToken(std::string_view prefix) {
  return std::string(prefix) + UUID::random().lowercaseString();
}

// A server's workers, started as connections come: a kept-alive connection holds its worker for
// as long as the client keeps it open, so every open connection needs a worker of its own, yet a
// test opens only a few. A fixed pool of dozens of threads per server cost a sanitized build more
// to start than most tests spend on their own work.
class OnDemandWorkers final : public httplib::TaskQueue {
 public:
  // A new thread starts only when queued jobs outnumber idle workers: with 2 idle and a third job
  // queued, one is spawned. Workers never leave before shutdown, so workers_ only grows.
  void enqueue(std::function<void()> job) override {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Counting idle workers against waiting jobs, not against zero: a worker just woken for an
    // earlier job is still counted idle until it takes that job.
    if (jobs_.size() > idle_) {
      workers_.emplace_back([this] { work(); });
    } else {
      // Enough idle workers are waiting, so waking one is enough.
      changed_.notify_one();
    }
  }

  // Lets the workers finish what was queued, then joins them.
  void shutdown() override {
    // Workers are taken out under the lock but joined without it, since each needs the lock to
    // drain the queue and see stopping_.
    std::vector<std::thread> workers;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      workers.swap(workers_);
    }
    changed_.notify_all();
    for (std::thread& worker : workers) worker.join();
  }

 private:
  // A worker returns only when woken with an empty queue, which the predicate allows only once
  // stopping_ is set; jobs run unlocked because one may hold a kept-alive connection for as long
  // as the client keeps it.
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  // Workers currently inside wait, compared with jobs_.size() in enqueue.
  std::size_t idle_ = 0;                    // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::vector<std::thread> workers_;        // guarded by mutex_
};

}  // namespace

// ----- RecordedRequest -----

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // The first header whose name matches case-insensitively wins; later duplicates are ignored.
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

// Re-parses the raw query kept by head, prefixed with "?" so URL splits and decodes it; an
// unparsable query gives an empty list.
std::vector<URLQueryItem> RecordedRequest::queryItems() const {
  const std::optional<URL> url = URL::fromString("?" + query);
  return url ? url->queryItems() : std::vector<URLQueryItem>{};
}

// Exact, case-sensitive name match; the first item with that name wins.
std::optional<std::string> RecordedRequest::queryItem(std::string_view name) const {
  for (const URLQueryItem& item : queryItems()) {
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

// ----- FakeGate -----

struct FakeGate::State {
  // Shared through shared_ptr, so the test's gate and the copy kept in the service's gates list
  // are one latch.
  std::mutex mutex;
  std::condition_variable changed;
  // One-way: nothing resets it, so once opened every later wait returns at once.
  bool open = false;
};

std::shared_ptr<FakeGate::State> FakeGate::makeState() { return std::make_shared<State>(); }

// The flag is set under the mutex and waiters are notified after releasing it.
void FakeGate::open() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->open = true;
  }
  state_->changed.notify_all();
}

// True when opened within the limit; the predicate covers spurious wakeups and a gate already
// open.
bool FakeGate::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->open; });
}

// ----- FakeReply -----

FakeReply FakeReply::json(int status, std::string body) {
  // Only status and body are set; contentType, headers and the timing fields keep their defaults.
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// json then overrides only the content type.
FakeReply FakeReply::text(int status, std::string body, std::string contentType) {
  FakeReply reply = json(status, std::move(body));
  reply.contentType = std::move(contentType);
  return reply;
}

// dataJSON is inserted verbatim, so it must already be valid JSON, while requestId is escaped by
// dump. Example: version 2, id "abc", data {} gives
// {"contractVersion":2,"minClientBridgeVersion":1,"requestId":"abc","data":{}}.
FakeReply FakeReply::envelope(std::string_view dataJSON, int contractVersion,
                              std::string_view requestId) {
  return json(200, R"({"contractVersion":)" + std::to_string(contractVersion) +
                       R"(,"minClientBridgeVersion":1,"requestId":)" +
                       nlohmann::json(requestId).dump() + R"(,"data":)" + std::string(dataJSON) +
                       "}");
}

// Always contract version 1 with a fixed request id and no data field; code and message are
// escaped by dump.
FakeReply FakeReply::errorEnvelope(int status, std::string_view code, std::string_view message,
                                   bool retryable) {
  return json(
      status,
      R"({"contractVersion":1,"minClientBridgeVersion":1,"requestId":"00000000-0000-4000-8000-000000000000","code":)" +
          nlohmann::json(code).dump() + R"(,"message":)" + nlohmann::json(message).dump() +
          R"(,"retryable":)" + (retryable ? "true" : "false") + "}");
}

// Empty text/plain body plus a Location header; the defaults below use 302.
FakeReply FakeReply::redirect(int status, std::string location) {
  FakeReply reply = text(status, "", "text/plain");
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// dataJSON is captured once and reused for every call; a request without x-request-id gets an
// empty requestId.
FakeResponder echoingEnvelope(std::string dataJSON, int contractVersion) {
  return [dataJSON = std::move(dataJSON), contractVersion](const RecordedRequest& request) {
    return FakeReply::envelope(dataJSON, contractVersion,
                               request.header("x-request-id").value_or(""));
  };
}

// ----- the service -----

struct FakeQuorvaneService::Impl {
  using Entry = std::variant<FakeReply, FakeResponder>;

  // userID and email copy from this->options, the member already moved into, not from the
  // moved-from parameter; options being declared before them makes this valid.
  explicit Impl(Options options)
      : options(std::move(options)), userID(this->options.userID), email(this->options.email) {}

  const Options options;
  httplib::Server web;
  httplib::Server backend;
  // Ports actually bound, which differ from the options when those ask for 0.
  int webPort = 0;
  int backendPort = 0;
  std::thread webThread;
  std::thread backendThread;

  mutable std::mutex mutex;  // guards everything below
  // Mutable so the const waitForRequests can wait on it.
  mutable std::condition_variable journalChanged;
  std::condition_variable stoppingChanged;
  // Set once, by the destructor; pause and waitAtGate check it so nothing sleeps through shutdown.
  bool stopping = false;
  // One-shot FIFO per route, consumed one entry per request ahead of the defaults.
  std::map<FakeRoute, std::deque<Entry>> scripts;
  std::map<FakeRoute, FakeResponder> defaults;
  std::vector<RecordedRequest> journal;
  // Every gate a handler has waited at, kept for the destructor to open; never pruned.
  std::vector<std::shared_ptr<FakeGate>> gates;
  FakeSession session;
  std::string userID;  // the person signed in: whom new sessions are for
  std::string email;
  // Keyed by the path after kObjectPrefix.
  std::map<std::string, StoredObject> objects;
  std::map<std::string, StoredMeeting> meetings;

  // Reads userID and email, so callers hold the mutex. Expiry is wall-clock Unix seconds plus
  // 3600, written into the access token; the refresh token is fresh each time.
  FakeSession newSession() const {
    const std::int64_t inAnHour = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count() +
                                  3600;
    return {makeAccessToken(userID, email, inAnHour), randomToken("refresh-"), userID, email};
  }

  // A scripted entry is removed as it is used; a default is copied and stays. Every route in
  // routeRules gets a default in installDefaults, and unknown never reaches here, so at finds its
  // entry.
  Entry nextEntry(FakeRoute route) {
    const std::lock_guard lock(mutex);
    auto& queue = scripts[route];
    if (!queue.empty()) {
      Entry entry = std::move(queue.front());
      queue.pop_front();
      return entry;
    }
    return defaults.at(route);
  }

  // Sleeps for `duration`, cut short when the service stops.
  void pause(std::chrono::milliseconds duration) {
    // Non-positive durations return without touching the lock.
    if (duration.count() <= 0) return;
    std::unique_lock lock(mutex);
    // Waits on stoppingChanged, which only the destructor notifies, so the full duration passes
    // unless the service stops.
    stoppingChanged.wait_for(lock, duration, [&] { return stopping; });
  }

  // Registering under the lock pairs with the destructor: either it sees stopping here and
  // returns, or the destructor finds this gate in gates and opens it. Otherwise the wait lasts up
  // to 10 minutes.
  void waitAtGate(const std::shared_ptr<FakeGate>& gate) {
    if (!gate) return;
    {
      const std::lock_guard lock(mutex);
      if (stopping) return;
      gates.push_back(gate);
    }
    gate->wait(std::chrono::minutes(10));
  }

  // query keeps the raw, undecoded text after the first '?'; the body fields are left for
  // BodySink.
  RecordedRequest head(bool toBackend, const httplib::Request& request) const {
    RecordedRequest recorded;
    recorded.toBackend = toBackend;
    recorded.method = request.method;
    recorded.target = request.target;
    recorded.path = request.path;
    const std::size_t question = request.target.find('?');
    if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(name, value);
    recorded.route = routeOf(toBackend, request.method, request.path);
    return recorded;
  }

  // The request is journaled and waiters woken before the reply is built, so a test can see a
  // request while its reply is still held at a gate. Responders run without the mutex held, which
  // lets the defaults take it themselves.
  void handle(bool toBackend, const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader* reader) {
    RecordedRequest recorded = head(toBackend, request);
    // Unknown routes answer 404 but are still journaled and reported.
    Entry entry = recorded.route == FakeRoute::unknown
                      ? Entry(FakeReply::text(404, "no such route on the fake service"))
                      : nextEntry(recorded.route);
    // readDelay applies only to fixed replies and runs before the body is read, so the client's
    // upload stalls; a responder's reply does not exist yet.
    if (const auto* reply = std::get_if<FakeReply>(&entry)) pause(reply->readDelay);

    BodySink sink;
    // GET and OPTIONS have no reader, so their body is recorded as empty.
    if (reader) {
      (*reader)([&](const char* data, std::size_t size) {
        sink.take(data, size);
        // Returning true keeps reading to the end, so bodyBytes and the digest cover the whole
        // body.
        return true;
      });
    }
    sink.finish(recorded);
    {
      const std::lock_guard lock(mutex);
      journal.push_back(recorded);
    }
    journalChanged.notify_all();
    // Called on a server thread without the lock held; the development server prints each request
    // here.
    if (options.onRequest) options.onRequest(recorded);

    const FakeReply reply = std::holds_alternative<FakeReply>(entry)
                                ? std::get<FakeReply>(entry)
                                : std::get<FakeResponder>(entry)(recorded);
    // Gate first, then delay, both after the request is journaled.
    waitAtGate(reply.gate);
    pause(reply.delay);
    send(reply, response);
  }

  // Headers go on first in every mode; a trickle interval takes precedence over dropAfterBytes,
  // and with neither the body goes out whole.
  void send(const FakeReply& reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.trickleInterval) {
      response.set_chunked_content_provider(
          reply.contentType.c_str(), [this, body = reply.body, interval = *reply.trickleInterval](
                                         std::size_t offset, httplib::DataSink& sink) {
            // offset counts bytes already written; once it reaches the end the chunked answer is
            // finished.
            if (offset >= body.size()) {
              sink.done();
              return true;
            }
            // Sleeps before each byte: body "abc" at 100 ms takes about 300 ms, cut short if the
            // service stops.
            pause(interval);
            return sink.write(body.data() + offset, 1);
          });
      return;
    }
    if (!reply.dropAfterBytes) {
      response.set_content(reply.body, reply.contentType.c_str());
      return;
    }
    // Promise the whole body, send only part of it, then give up: the connection closes mid-answer.
    const std::string body = reply.body;
    // Capped at the body size: a 10-byte body with dropAfterBytes 4 advertises 10 bytes and sends
    // 4.
    const std::size_t sent = std::min(*reply.dropAfterBytes, body.size());
    response.set_content_provider(
        body.size(), reply.contentType.c_str(),
        [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // Everything allowed goes out in one write; returning false then makes the library
          // abandon the answer.
          if (offset < sent) sink.write(body.data() + offset, sent - offset);
          return false;
        });
  }

  void serve(httplib::Server& server, bool toBackend) {
    // The client pools its connections: a server that closes one after a few requests races the
    // client's next request on it ("empty reply"), and a fixed pool of threads, each held by an
    // idle kept-alive connection, would stall every request beyond it while a test runs many.
    server.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    // An answer goes out as headers then body; with Nagle's algorithm the body would wait for the
    // client's delayed acknowledgement of the headers (some 40 ms) on every kept-alive exchange.
    server.set_tcp_nodelay(true);
    // Each server gets its own queue that starts a thread per waiting connection.
    server.new_task_queue = [] { return new OnDemandWorkers; };
    auto plain = [this, toBackend](const httplib::Request& request, httplib::Response& response) {
      handle(toBackend, request, response, nullptr);
    };
    // Handing the reader through lets BodySink take the body chunk by chunk instead of having the
    // library collect it first.
    auto streamed = [this, toBackend](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& reader) {
      handle(toBackend, request, response, &reader);
    };
    // Catch-all patterns send every path to handle, so unmatched ones get handle's journaled 404
    // rather than the library's own.
    server.Get(".*", plain);
    server.Post(".*", streamed);
    server.Put(".*", streamed);
    server.Patch(".*", streamed);
    server.Delete(".*", streamed);
    server.Options(".*", plain);
  }

  bool hasKey(const RecordedRequest& request) const {
    // A missing apikey header yields nullopt, which never equals the key, so the request is
    // refused.
    return request.header("apikey") == options.anonKey;
  }
  void installDefaults();
};

namespace {

// The answer every backend default gives when apikey is missing or wrong.
FakeReply unauthorizedKey() { return FakeReply::json(401, R"({"message":"Invalid API key"})"); }

// The meeting a row request filters on ("id=eq.<id>"); empty when it names none.
std::string meetingOf(const RecordedRequest& request) {
  // "id=eq.abc" gives "abc"; "id=abc" or no id gives "", which matches no row since insertMeeting
  // refuses empty ids.
  const std::string filter = request.queryItem("id").value_or("");
  return filter.starts_with("eq.") ? filter.substr(3) : std::string();
}

int bindLoopback(httplib::Server& server, int port) {
  int listening = -1;
  // The hook runs while the library creates the listening socket and captures its descriptor for
  // the listen below.
  server.set_socket_options([&listening](int socket) {
    httplib::default_socket_options(socket);
    listening = socket;
  });
  // Port 0 asks for any free port, and the number chosen replaces port; otherwise the given port
  // must be free.
  const bool bound = port == 0 ? (port = server.bind_to_any_port("127.0.0.1")) > 0
                               : server.bind_to_port("127.0.0.1", port);
  // Restored so the lambda holding a reference to the local listening is never run after this
  // returns.
  server.set_socket_options(httplib::default_socket_options);
  if (!bound) {
    throw std::runtime_error("the fake service could not bind loopback port " +
                             std::to_string(port));
  }
  // The library listens with a backlog of five: connections a test opens at once beyond that
  // wait for the client's SYN to be sent again (after a second, then three) whenever the
  // accepting thread is slow to take them, as it is on a loaded machine.
  if (::listen(listening, SOMAXCONN) != 0) {
    throw std::runtime_error("the fake service could not widen its backlog: " +
                             std::string(std::strerror(errno)));
  }
  // The port actually bound, which webURL and backendURL report.
  return port;
}

}  // namespace

// Routes with application data answer 501 until a test scripts them or setDefault replaces them.
// Responders capture impl by reference; the destructor stops both servers before impl_ is
// released.
void FakeQuorvaneService::Impl::installDefaults() {
  Impl& impl = *this;
  auto& d = impl.defaults;
  const FakeResponder notScripted = [](const RecordedRequest&) {
    return FakeReply::text(501, "no answer scripted for this route");
  };
  for (FakeRoute route :
       {FakeRoute::upcoming, FakeRoute::preferences, FakeRoute::recentShares, FakeRoute::brief,
        FakeRoute::prepareCapture, FakeRoute::calendarDraft, FakeRoute::dictationConfig}) {
    d[route] = notScripted;
  }
  // A fixed answer that ignores the request.
  d[FakeRoute::limits] = [](const RecordedRequest&) {
    return FakeReply::json(200, R"({"maxUploadBytes":104857600})");
  };
  d[FakeRoute::transcribe] = [](const RecordedRequest&) { return FakeReply::json(200, "{}"); };
  d[FakeRoute::nativeBounce] = [&impl](const RecordedRequest& request) {
    const FakeSession session = [&] {
      const std::lock_guard lock(impl.mutex);
      return impl.session;
    }();
    const std::vector<URLQueryItem> items = {{"access_token", session.accessToken},
                                             {"refresh_token", session.refreshToken},
                                             {"expires_in", "3600"},
                                             {"token_type", "bearer"},
                                             {"state", request.queryItem("state").value_or("")}};
    return FakeReply::redirect(
        302, impl.options.callbackScheme + "://auth-callback#" + encodedQuery(items));
  };
  // No key check; redirect_to is followed verbatim, and its absence gives 400.
  d[FakeRoute::authorize] = [](const RecordedRequest& request) {
    const std::optional<std::string> target = request.queryItem("redirect_to");
    if (!target) return FakeReply::json(400, R"({"error":"redirect_to is missing"})");
    return FakeReply::redirect(302, *target);
  };
  d[FakeRoute::token] = [&impl](const RecordedRequest& request) {
    if (!impl.hasKey(request)) return unauthorizedKey();
    // Parsing without exceptions gives a discarded value on bad JSON, which fails is_object, so
    // malformed bodies end up as invalid_grant.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    // The short-circuit reads body["refresh_token"] only once it is known to be a string.
    const bool wellFormed = request.queryItem("grant_type") == "refresh_token" &&
                            body.is_object() && body.contains("refresh_token") &&
                            body["refresh_token"].is_string();
    const std::lock_guard lock(impl.mutex);
    // A revoked session has an empty refresh token, refused even if the body sends an empty
    // string.
    if (!wellFormed || body["refresh_token"].get<std::string>() != impl.session.refreshToken ||
        impl.session.refreshToken.empty()) {
      return FakeReply::json(
          400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})");
    }
    const std::string keptRefresh = impl.session.refreshToken;
    impl.session = impl.newSession();
    // Without rotation the old refresh token is carried over, so it keeps working for the next
    // refresh.
    if (!impl.options.rotateRefreshTokens) impl.session.refreshToken = keptRefresh;
    const nlohmann::json answer = {
        {"access_token", impl.session.accessToken},
        {"token_type", "bearer"},
        {"expires_in", 3600},
        {"refresh_token", impl.session.refreshToken},
        {"user", {{"id", impl.session.userID}, {"email", impl.session.email}}}};
    return FakeReply::json(200, answer.dump());
  };
  d[FakeRoute::user] = [&impl](const RecordedRequest& request) {
    if (!impl.hasKey(request)) return unauthorizedKey();
    const std::lock_guard lock(impl.mutex);
    // The header must be exactly "Bearer " plus the current access token; a revoked session
    // refuses every token.
    if (impl.session.accessToken.empty() ||
        request.header("Authorization") != "Bearer " + impl.session.accessToken) {
      return FakeReply::json(401, R"({"code":401,"error_code":"bad_jwt","msg":"invalid JWT"})");
    }
    return FakeReply::json(
        200, nlohmann::json{{"id", impl.session.userID}, {"email", impl.session.email}}.dump());
  };
  d[FakeRoute::insertMeeting] = [&impl](const RecordedRequest& request) {
    if (!impl.hasKey(request)) return unauthorizedKey();
    // Missing or non-string fields read as "", so only the id is required.
    const nlohmann::json row = nlohmann::json::parse(request.body, nullptr, false);
    const auto text = [&row](const char* key) {
      return row.is_object() && row.contains(key) && row[key].is_string()
                 ? row[key].get<std::string>()
                 : std::string();
    };
    const std::string id = text("id");
    if (id.empty()) {
      return FakeReply::json(400, R"({"code":"23502","message":"null value in column \"id\""})");
    }
    const std::lock_guard lock(impl.mutex);
    // try_emplace never overwrites: a second insert with the same id answers 409 and the first row
    // stays.
    if (!impl.meetings.try_emplace(id, StoredMeeting{text("user_id"), text("title"), {}}).second) {
      return FakeReply::json(
          409, nlohmann::json{{"code", "23505"},
                              {"details", "Key (id)=(" + id + ") already exists."},
                              {"hint", nullptr},
                              {"message",
                               "duplicate key value violates unique constraint \"meetings_pkey\""}}
                   .dump());
    }
    return FakeReply::json(201, "");
  };
  // Only audio_path is applied; other fields, malformed bodies and unknown ids still answer 204
  // and change nothing.
  d[FakeRoute::patchMeeting] = [&impl](const RecordedRequest& request) {
    if (!impl.hasKey(request)) return unauthorizedKey();
    const nlohmann::json changes = nlohmann::json::parse(request.body, nullptr, false);
    const std::lock_guard lock(impl.mutex);
    const auto row = impl.meetings.find(meetingOf(request));
    if (row != impl.meetings.end() && changes.is_object() && changes.contains("audio_path") &&
        changes["audio_path"].is_string()) {
      row->second.audioPath = changes["audio_path"].get<std::string>();
    }
    return FakeReply::json(204, "");
  };
  d[FakeRoute::deleteMeeting] = [&impl](const RecordedRequest& request) {
    if (!impl.hasKey(request)) return unauthorizedKey();
    const std::lock_guard lock(impl.mutex);
    // Erasing a missing id is a no-op, so repeated deletes also answer 204.
    impl.meetings.erase(meetingOf(request));
    return FakeReply::json(204, "");
  };
  // "/storage/v1/object/audio/u1/m.m4a" stores key "u1/m.m4a" with the body's size and digest,
  // answering Key "audio/u1/m.m4a"; a repeat upload answers 409 unless x-upsert is "true", which
  // overwrites.
  d[FakeRoute::putObject] = [&impl](const RecordedRequest& request) {
    if (!impl.hasKey(request)) return unauthorizedKey();
    const std::string path = request.path.substr(kObjectPrefix.size());
    {
      const std::lock_guard lock(impl.mutex);
      if (impl.objects.contains(path) && request.header("x-upsert") != "true") {
        return FakeReply::json(
            409,
            R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})");
      }
      impl.objects[path] = {request.bodyBytes, request.bodySHA256};
    }
    return FakeReply::json(200, nlohmann::json{{"Key", "audio/" + path}}.dump());
  };
  d[FakeRoute::deleteObject] = [&impl](const RecordedRequest& request) {
    if (!impl.hasKey(request)) return unauthorizedKey();
    const std::lock_guard lock(impl.mutex);
    // A missing key is erased as a no-op and still answers 200.
    impl.objects.erase(request.path.substr(kObjectPrefix.size()));
    return FakeReply::json(200, "{}");
  };
}

// Session and defaults exist before any handler can run. Binding happens on this thread before any
// listening thread starts, so a port error throws from here with no thread left to join.
FakeQuorvaneService::FakeQuorvaneService(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->session = impl_->newSession();
  impl_->installDefaults();
  impl_->serve(impl_->web, false);
  impl_->serve(impl_->backend, true);
  impl_->webPort = bindLoopback(impl_->web, impl_->options.webPort);
  impl_->backendPort = bindLoopback(impl_->backend, impl_->options.backendPort);
  // listen_after_bind blocks until stop, so each server keeps its own thread.
  impl_->webThread = std::thread([this] { impl_->web.listen_after_bind(); });
  impl_->backendThread = std::thread([this] { impl_->backend.listen_after_bind(); });
  // stop() only reaches a server that already listens; one stopped earlier would listen for ever.
  while (!impl_->web.is_running() || !impl_->backend.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stopping is set and gates copied under the lock; pauses are woken and gates opened before the
// servers stop, so no worker is still held in a pause or at a gate when the servers' workers are
// joined.
FakeQuorvaneService::~FakeQuorvaneService() {
  std::vector<std::shared_ptr<FakeGate>> gates;
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    gates = impl_->gates;
  }
  impl_->stoppingChanged.notify_all();
  for (const auto& gate : gates) gate->open();
  impl_->web.stop();
  impl_->backend.stop();
  impl_->webThread.join();
  impl_->backendThread.join();
}

// Uses the bound port, so it is right even when the options asked for 0.
URL FakeQuorvaneService::webURL() const {
  return *URL::fromString("http://127.0.0.1:" + std::to_string(impl_->webPort) + "/");
}

URL FakeQuorvaneService::backendURL() const {
  return *URL::fromString("http://127.0.0.1:" + std::to_string(impl_->backendPort) + "/");
}

// The port is chosen by binding to port 0 and is released on close, so a connection to it is
// refused unless something else takes it meanwhile.
URL FakeQuorvaneService::refusingURL() {
  // A port the kernel just handed out and that nobody listens on any more.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return *URL::fromString("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
}

// Fixed replies and responders share one queue per route, consumed in order, one per request.
void FakeQuorvaneService::script(FakeRoute route, FakeReply reply) {
  const std::lock_guard lock(impl_->mutex);
  impl_->scripts[route].emplace_back(std::move(reply));
}

void FakeQuorvaneService::script(FakeRoute route, FakeResponder responder) {
  const std::lock_guard lock(impl_->mutex);
  impl_->scripts[route].emplace_back(std::move(responder));
}

// Unlike a script, a default answers every request not taken by the queue until it is replaced.
void FakeQuorvaneService::setDefault(FakeRoute route, FakeResponder responder) {
  const std::lock_guard lock(impl_->mutex);
  impl_->defaults[route] = std::move(responder);
}

FakeSession FakeQuorvaneService::currentSession() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->session;
}

// New tokens for the same person; the previous ones no longer pass the token or user routes.
FakeSession FakeQuorvaneService::issueSession() {
  const std::lock_guard lock(impl_->mutex);
  impl_->session = impl_->newSession();
  return impl_->session;
}

// Changes whom this and every later session is for.
FakeSession FakeQuorvaneService::signIn(std::string userID, std::string email) {
  const std::lock_guard lock(impl_->mutex);
  impl_->userID = std::move(userID);
  impl_->email = std::move(email);
  impl_->session = impl_->newSession();
  return impl_->session;
}

// userID and email are kept; token and user refuse everything until a new session is issued, and
// nativeBounce hands out empty tokens.
void FakeQuorvaneService::revokeSession() {
  const std::lock_guard lock(impl_->mutex);
  impl_->session.accessToken.clear();
  impl_->session.refreshToken.clear();
}

// Three base64url parts shaped like a JWT with a fixed signature, readable by the client but not
// verifiable.
std::string FakeQuorvaneService::makeAccessToken(std::string_view sub, std::string_view email,
                                                 std::int64_t expiresAtUnix) {
  const std::string header = R"({"alg":"HS256","typ":"JWT"})";
  const std::string payload = nlohmann::json{
      {"sub", sub},
      {"email", email},
      {"exp", expiresAtUnix},
      {"role", "authenticated"}}.dump();
  return Data(header).base64URLEncodedString() + "." + Data(payload).base64URLEncodedString() +
         "." + Data(std::string_view("fake-signature")).base64URLEncodedString();
}

// A copy, so callers read it without holding the lock.
std::vector<RecordedRequest> FakeQuorvaneService::requests() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->journal;
}

// Filters that copy, moving matching entries out of it.
std::vector<RecordedRequest> FakeQuorvaneService::requests(FakeRoute route) const {
  std::vector<RecordedRequest> found;
  for (RecordedRequest& request : requests()) {
    if (request.route == route) found.push_back(std::move(request));
  }
  return found;
}

std::size_t FakeQuorvaneService::requestCount(FakeRoute route) const {
  return requests(route).size();
}

// Re-counts matching journal entries on each wake; true at once if enough are already there, false
// when the limit passes first.
bool FakeQuorvaneService::waitForRequests(FakeRoute route, std::size_t count,
                                          std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->journalChanged.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(
               std::count_if(impl_->journal.begin(), impl_->journal.end(),
                             [&](const RecordedRequest& r) { return r.route == route; })) >= count;
  });
}

// Only the journal is cleared; scripts, session, objects and meetings stay as they are.
void FakeQuorvaneService::clearRequests() {
  const std::lock_guard lock(impl_->mutex);
  impl_->journal.clear();
}

// A snapshot copy; later uploads do not change it.
std::map<std::string, StoredObject> FakeQuorvaneService::storedObjects() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->objects;
}

// A snapshot copy keyed by meeting id.
std::map<std::string, StoredMeeting> FakeQuorvaneService::meetings() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->meetings;
}

}  // namespace quorvane::test
