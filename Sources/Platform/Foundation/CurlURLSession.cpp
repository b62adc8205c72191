/*
 * Runs HTTP requests through libcurl's multi interface on one worker thread. Callers wrap each
 * request in a Transfer and hand it over through a mutex-guarded queue, waking the worker. The
 * worker starts transfers, drives curl, resolves or fails each Transfer's PendingOp when curl
 * reports it done, and drops transfers whose waiter cancelled or that stayed idle past their
 * timeout. curl's callbacks fill the body under a size cap, collect the last answer's headers and
 * read upload files. Destroying the session stops the worker, which fails whatever is left with
 * cancelled.
 */
#include "Platform/Foundation/CurlURLSession.hpp"

#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UniqueFd.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

namespace quorvane {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Code = URLError::Code;

// Longest the worker sleeps while transfers run without looking at cancellations and idle
// deadlines; with none running it sleeps until woken.
constexpr auto kLongestPoll = std::chrono::milliseconds(20);
// Sleep with no transfers running; submit() and the destructor wake the worker sooner through
// curl_multi_wakeup.
constexpr auto kIdlePoll = std::chrono::seconds(10);

// These deleters let unique_ptr release each curl object with its matching cleanup call.
struct EasyDelete {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDelete>;

struct MultiDelete {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDelete>;

struct SlistDelete {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using SlistHandle = std::unique_ptr<curl_slist, SlistDelete>;

// curl_global_init must not run concurrently; call_once runs it once per process, before the first
// session makes its multi handle.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::exception_ptr urlError(Code code) { return std::make_exception_ptr(URLError(code)); }

// Compares byte by byte after lower-casing both sides, so "http/1.1 200" matches "HTTP/".
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// One request on its way. Created by the caller's thread, then touched by the worker only, except
// `op`.
struct Transfer {
  PendingOp<URLSession::Result> op;  // any thread
  URLRequest request;
  // Set only for uploads from a file; begin() opens it on the worker.
  std::optional<std::filesystem::path> file;

  EasyHandle easy;
  SlistHandle headerList;
  // The opened upload file, read by sendFile and repositioned by rewindFile.
  UniqueFd upload;
  std::uint64_t uploadSize = 0;
  // Copied from the session options by configure(); receiveBody refuses to let body grow past it.
  std::size_t maxResponseBytes = 0;
  std::string body;
  std::vector<HTTPHeaderField> responseHeaders;
  SteadyClock::duration idleTimeout{};
  // Last time a callback saw data move; dropCancelledAndIdle and pollMilliseconds compare it with
  // idleTimeout.
  SteadyClock::time_point lastActivity;
  // Set when receiveBody refused a chunk, so finish() reports dataLengthExceedsMaximum instead of
  // curl's write error.
  bool overCap = false;
  // Last counts seen by progress(), so real movement can be told from curl's repeated calls.
  curl_off_t downloaded = 0;
  curl_off_t uploaded = 0;

  Transfer(URLRequest request, std::optional<std::filesystem::path> file)
      : request(std::move(request)), file(std::move(file)) {}

  void touch() { lastActivity = SteadyClock::now(); }
};

// curl's write callback appends each chunk to body. Returning a count other than the chunk's size
// makes curl stop with a write error.
size_t receiveBody(char* data, size_t, size_t size, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  transfer.touch();
  const std::size_t needed = transfer.body.size() + size;
  if (needed > transfer.maxResponseBytes) {
    transfer.overCap = true;
    return 0;  // stops the transfer
  }
  // The string's own doubling (reserve included) would hold up to twice the cap before a body is
  // refused: grow to the declared length at first, then by doubling, never past the cap, into a
  // fresh string that takes exactly that.
  if (needed > transfer.body.capacity()) {
    curl_off_t declared = -1;
    if (transfer.body.empty()) {
      curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    }
    // Example with a cap of 1,000,000: a first 16,384-byte chunk of a response declaring 300,000
    // bytes reserves 300,000. A later chunk needing 300,001 asks for 600,000, and no reservation
    // ever passes the cap.
    const std::size_t wanted = std::max({needed, 2 * transfer.body.capacity(),
                                         declared > 0 ? static_cast<std::size_t>(declared) : 0});
    std::string grown;
    grown.reserve(std::min(wanted, transfer.maxResponseBytes));
    grown.append(transfer.body);
    transfer.body = std::move(grown);
  }
  transfer.body.append(data, size);
  return size;
}

// curl's header callback, called once per line of each head: the status line, the fields and the
// blank line that ends the head.
size_t receiveHeader(char* data, size_t, size_t size, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  transfer.touch();
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Each status line starts the head of another answer (a redirect hop, an interim 1xx): only the
  // last answer's fields describe the response.
  if (startsWithIgnoringCase(line, "HTTP/")) {
    transfer.responseHeaders.clear();
    return size;
  }
  const std::size_t colon = line.find(':');
  // Lines without a colon, such as the blank line ending a head, are skipped.
  if (colon == std::string_view::npos) return size;
  // The value is everything after the first colon, minus leading spaces and tabs; e.g. "Location:
  // /a:b" gives name "Location" and value "/a:b".
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  transfer.responseHeaders.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return size;
}

// curl's read callback for file uploads: returns what read() gives, 0 at end of file. It retries a
// read interrupted by a signal and aborts the transfer on any other read error.
size_t sendFile(char* buffer, size_t, size_t size, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  transfer.touch();
  while (true) {
    const ssize_t got = ::read(transfer.upload.get(), buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

// A redirect that keeps the method (307, 308) sends the file again from its start.
int rewindFile(void* context, curl_off_t offset, int origin) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  // Uses curl's offset and origin as given; a failed lseek tells curl the upload cannot restart.
  return ::lseek(transfer.upload.get(), offset, origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

// Progress in either direction counts as activity (uploads are read ahead into socket buffers, so
// the reads alone would miss a server that stopped reading only late).
int progress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  if (downloaded != transfer.downloaded || uploaded != transfer.uploaded) {
    transfer.downloaded = downloaded;
    transfer.uploaded = uploaded;
    transfer.touch();
  }
  // Returning 0 lets the transfer continue.
  return 0;
}

// A timeout that is not a positive number of seconds means the default; a vast one is cut to a year
// (converting it to clock ticks would overflow).
SteadyClock::duration idleTimeout(double seconds) {
  constexpr double kYear = 365.0 * 24 * 3600;
  // !(seconds > 0) also catches NaN. For example, 0 or -5 takes the default, and 1e12 becomes one
  // year.
  if (!(seconds > 0) || !std::isfinite(seconds)) seconds = URLRequest::kDefaultTimeoutInterval;
  return std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(std::min(seconds, kYear)));
}

// Opens the upload file and records its size as the declared body length. A missing file gives
// fileDoesNotExist; any other open failure, or a file that is not regular such as a directory or
// pipe, gives cannotOpenFile.
std::optional<Code> openUpload(Transfer& transfer) {
  UniqueFd fd(::open(transfer.file->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? Code::fileDoesNotExist : Code::cannotOpenFile;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return Code::cannotOpenFile;
  transfer.upload = std::move(fd);
  transfer.uploadSize = static_cast<std::uint64_t>(status.st_size);
  return std::nullopt;
}

std::string headerLine(const HTTPHeaderField& field) {
  // curl reads "Name:" as "remove this header"; "Name;" sends it with an empty value.
  return field.value.empty() ? field.name + ";" : field.name + ": " + field.value;
}

// A file or in-memory body goes as a POST with its length set. POSTFIELDS points into
// request.httpBody, which the Transfer keeps alive for the whole transfer. Any method but POST and
// a plain GET is then named with CUSTOMREQUEST: PUT with a body goes out as "PUT" with that body,
// and DELETE without one as "DELETE".
void setMethodAndBody(Transfer& transfer) {
  CURL* easy = transfer.easy.get();
  const std::string& method = transfer.request.httpMethod;
  if (transfer.upload.valid()) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, sendFile);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, rewindFile);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer.uploadSize));
  } else if (transfer.request.httpBody) {
    const std::string& body = *transfer.request.httpBody;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  } else if (method == "POST") {
    // Without a body curl would send a GET: a POST goes as one, with an empty body.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else if (method == "HEAD") {
    // NOBODY makes curl send HEAD and expect no body; returning here keeps the custom method from
    // being set.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  const bool plainGet = method == "GET" && !transfer.upload.valid() && !transfer.request.httpBody;
  if (method != "POST" && !plainGet) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
}

bool hasField(const URLRequest& request, std::string_view name) {
  return request.value(name).has_value();
}

// curl keeps the list's pointer without copying it, so headerList owns the list for the transfer's
// life.
void setHeaders(Transfer& transfer) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // A failed append keeps the list built so far rather than losing it.
    if (grown) list = grown;
  };
  for (const HTTPHeaderField& field : transfer.request.allHTTPHeaderFields)
    append(headerLine(field));
  // curl would announce larger bodies with "Expect: 100-continue" and then wait for the server's
  // go-ahead; the platform never does, and some servers never answer it.
  const bool sendsBody = transfer.upload.valid() || transfer.request.httpBody;
  // "Expect:" with no value removes curl's own Expect header; a field set by the caller is left
  // alone.
  if (sendsBody && !hasField(transfer.request, "Expect")) append("Expect:");
  // An empty POST has no content to type; curl would call it a form.
  if (!sendsBody && transfer.request.httpMethod == "POST" &&
      !hasField(transfer.request, "Content-Type"))
    append("Content-Type:");
  transfer.headerList.reset(list);
  curl_easy_setopt(transfer.easy.get(), CURLOPT_HTTPHEADER, list);
}

// Setting the hosts without proxy replaces the environment's list, so that list is carried over.
std::string hostsWithoutProxy() {
  std::string hosts = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    const char* value = std::getenv(name);
    if (value && *value) return hosts + "," + value;
  }
  return hosts;
}

}  // namespace

// Owns the multi handle and the worker thread. Only submit() and the destructor reach shared state
// from other threads, under mutex; everything else runs on the worker.
struct CurlURLSession::Impl {
  explicit Impl(Options options)
      : options(options), multi(curl_multi_init()), worker([this] { run(); }) {
    worker.setName("quorvane.http");
    worker.start();
  }

  // Sets stopping under the lock, then wakes the poll so the worker sees it on its next pass. join
  // waits until shutDown() has failed every remaining transfer.
  ~Impl() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi.get());
    worker.join();
  }

  // The lock covers only the queue. The wakeup breaks curl_multi_poll, so the transfer starts
  // without waiting out the poll.
  void submit(std::unique_ptr<Transfer> transfer) {
    {
      const std::lock_guard lock(mutex);
      incoming.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi.get());
  }

  // Worker thread only, below.

  void run() {
    // Each pass takes new transfers and starts them, lets curl do what it can without blocking,
    // reports finished ones and drops cancelled or idle ones. It then sleeps until a socket is
    // ready, a wakeup arrives or pollMilliseconds() passes. The stop flag is read only at the top,
    // so running transfers end in shutDown().
    while (true) {
      std::deque<std::unique_ptr<Transfer>> arrived;
      {
        const std::lock_guard lock(mutex);
        if (stopping) break;
        // Swapping under the lock keeps it held briefly; begin() runs without it.
        arrived.swap(incoming);
      }
      for (auto& transfer : arrived) begin(std::move(transfer));
      int running = 0;
      curl_multi_perform(multi.get(), &running);
      collectFinished();
      dropCancelledAndIdle();
      curl_multi_poll(multi.get(), nullptr, 0, pollMilliseconds(), nullptr);
    }
    shutDown();
  }

  // Failures before curl is involved, such as the upload file or a failed easy handle, fail the op
  // at once and drop the transfer. The callbacks hold the Transfer's address; since active holds
  // unique_ptrs, moving it there does not move the Transfer.
  void begin(std::unique_ptr<Transfer> transfer) {
    if (transfer->file) {
      if (const std::optional<Code> failure = openUpload(*transfer)) {
        transfer->op.fail(urlError(*failure));
        return;
      }
    }
    transfer->easy.reset(curl_easy_init());
    if (!transfer->easy) {
      transfer->op.fail(urlError(Code::unknown));
      return;
    }
    configure(*transfer);
    // Starts the idle clock when the transfer is added.
    transfer->touch();
    curl_multi_add_handle(multi.get(), transfer->easy.get());
    active.push_back(std::move(transfer));
  }

  void configure(Transfer& transfer) {
    CURL* easy = transfer.easy.get();
    transfer.idleTimeout = idleTimeout(transfer.request.timeoutInterval);
    transfer.maxResponseBytes = options.maxResponseBytes;

    // curl copies string options such as the URL, so the temporary from absoluteString() may be
    // destroyed.
    curl_easy_setopt(easy, CURLOPT_URL, transfer.request.url.absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only HTTP and HTTPS are allowed, for the first URL and for every redirect target.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // The path goes out as built: a "." or ".." segment is never collapsed into another resource.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // An empty string makes curl offer every encoding it supports and decode the body.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Lets curl refuse a response whose announced size exceeds the cap; receiveBody enforces the
    // same cap on what actually arrives.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options.maxResponseBytes));
    // Whole milliseconds plus one, so never 0, which curl reads as its default. For example, a
    // 60-second timeout gives 60001.
    curl_easy_setopt(
        easy, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(transfer.idleTimeout).count() +
            1));
    // Checks the peer's chain and that its certificate names the host.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    // Clearing NOPROGRESS turns on the progress callback, which tracks uploads moving.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    setMethodAndBody(transfer);
    setHeaders(transfer);
  }

  // take() removes each finished handle from active and from the multi handle before finish() uses
  // its transfer. A handle no longer in active is skipped.
  void collectFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode result = message->data.result;
      std::unique_ptr<Transfer> transfer = take(message->easy_handle);
      if (transfer) finish(*transfer, result);
    }
  }

  // A chunk refused by receiveBody arrives as a curl error, so overCap is checked first. The log
  // names only the method and host. On success the response carries the URL after redirects when
  // curl reports one, the status and the last head's fields.
  void finish(Transfer& transfer, CURLcode result) {
    CURL* easy = transfer.easy.get();
    if (result != CURLE_OK) {
      long osErrno = 0;
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
      const Code code =
          transfer.overCap ? Code::dataLengthExceedsMaximum : errorCode(result, osErrno);
      Log::write("HTTP " + transfer.request.httpMethod + " to " +
                 transfer.request.url.host().value_or("?") +
                 " failed: " + curl_easy_strerror(result));
      transfer.op.fail(urlError(code));
      return;
    }
    long status = 0;
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    const std::optional<URL> answered = effective ? URL::fromString(effective) : std::nullopt;
    HTTPURLResponse response{answered.value_or(transfer.request.url), static_cast<int>(status),
                             std::move(transfer.responseHeaders)};
    transfer.op.resolve(URLSession::Result{std::move(transfer.body), std::move(response)});
  }

  // Cancelled waiters have already resumed (with URLError cancelled); their transfers stop here. An
  // idle transfer fails with timedOut: nothing moved either way for the request's whole timeout.
  void dropCancelledAndIdle() {
    const SteadyClock::time_point now = SteadyClock::now();
    for (std::size_t i = 0; i < active.size();) {
      Transfer& transfer = *active[i];
      const bool cancelled = transfer.op.cancelled();
      // For example, with a 60-second timeout and the last callback 60 seconds ago, the transfer
      // counts as idle.
      const bool idle = now - transfer.lastActivity >= transfer.idleTimeout;
      if (!cancelled && !idle) {
        ++i;
        continue;
      }
      // take() erases it from active, so i stays put: the next transfer has moved into this slot.
      std::unique_ptr<Transfer> dropped = take(transfer.easy.get());
      // A cancelled waiter has already resumed, so only an idle transfer gets an error.
      if (!cancelled) {
        Log::write("HTTP " + dropped->request.httpMethod + " to " +
                   dropped->request.url.host().value_or("?") + " timed out");
        dropped->op.fail(urlError(Code::timedOut));
      }
    }
  }

  // Sleeps until the earliest idle deadline, at most kLongestPoll. For example, a transfer 5 ms
  // short of its deadline gives 5, and one already past it gives 0.
  int pollMilliseconds() const {
    if (active.empty()) return static_cast<int>(std::chrono::milliseconds(kIdlePoll).count());
    SteadyClock::duration wait = kLongestPoll;
    const SteadyClock::time_point now = SteadyClock::now();
    for (const auto& transfer : active) {
      wait = std::min(wait, std::max(SteadyClock::duration::zero(),
                                     transfer->lastActivity + transfer->idleTimeout - now));
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
  }

  // Removes the transfer of an easy handle from active and from the multi handle, then hands back
  // ownership; null when no active transfer has it. Destroying the result cleans up the easy
  // handle and the header list.
  std::unique_ptr<Transfer> take(CURL* easy) {
    const auto found = std::find_if(active.begin(), active.end(),
                                    [&](const auto& t) { return t->easy.get() == easy; });
    if (found == active.end()) return nullptr;
    std::unique_ptr<Transfer> transfer = std::move(*found);
    active.erase(found);
    curl_multi_remove_handle(multi.get(), easy);
    return transfer;
  }

  // Submissions that never began, and transfers still running, fail with cancelled. Each is taken
  // out of the multi handle before the multi handle is cleaned up.
  void shutDown() {
    std::deque<std::unique_ptr<Transfer>> never;
    {
      const std::lock_guard lock(mutex);
      never.swap(incoming);
    }
    for (auto& transfer : never) transfer->op.fail(urlError(Code::cancelled));
    while (!active.empty()) {
      std::unique_ptr<Transfer> transfer = take(active.back()->easy.get());
      transfer->op.fail(urlError(Code::cancelled));
    }
  }

  const Options options;
  // Computed once per session, before the worker starts; configure() hands curl its c_str().
  const std::string noProxy = hostsWithoutProxy();
  const MultiHandle multi;
  std::mutex mutex;
  bool stopping = false;                           // guarded by mutex
  std::deque<std::unique_ptr<Transfer>> incoming;  // guarded by mutex
  std::vector<std::unique_ptr<Transfer>> active;   // worker thread only
  Thread worker;                                   // last: starts once everything above exists
};

CurlURLSession::CurlURLSession(Options options, BeastWebSocketTask::Options webSocket)
    : webSocketOptions_(std::move(webSocket)) {
  // curl's global state is set up before the Impl makes the multi handle and starts the worker.
  initialiseCurlOnce();
  impl_ = std::make_unique<Impl>(options);
}

CurlURLSession::~CurlURLSession() = default;

namespace {

// The waiting frame holds a handle of its own: the worker drops its handle as soon as it completes
// the operation, possibly before the caller began to wait.
Task<URLSession::Result> awaitTransfer(PendingOp<URLSession::Result> op) {
  co_return co_await op.wait();
}

}  // namespace

// Runs on the caller's thread: builds the Transfer, keeps a handle to its op and queues it.
// Nothing is sent until the worker takes it.
Task<URLSession::Result> CurlURLSession::doData(URLRequest request) {
  auto transfer = std::make_unique<Transfer>(std::move(request), std::nullopt);
  PendingOp<Result> op = transfer->op;
  impl_->submit(std::move(transfer));
  return awaitTransfer(std::move(op));
}

// The file is opened on the worker, so a missing file shows up as the awaited error.
Task<URLSession::Result> CurlURLSession::doUpload(URLRequest request, std::filesystem::path file) {
  auto transfer = std::make_unique<Transfer>(std::move(request), std::move(file));
  PendingOp<Result> op = transfer->op;
  impl_->submit(std::move(transfer));
  return awaitTransfer(std::move(op));
}

std::shared_ptr<URLSessionWebSocketTask> CurlURLSession::doWebSocketTask(const URL& url) {
  // The queue is made for the first task and shared by every later one; call_once stops concurrent
  // first calls from making two.
  std::call_once(webSocketStart_,
                 [this] { webSocketQueue_ = std::make_unique<SerialQueue>("quorvane.websocket"); });
  return std::make_shared<BeastWebSocketTask>(url, webSocketOptions_, webSocketQueue_->executor());
}

// Maps curl's result and the socket's errno to a URL error code; any result not listed is unknown.
URLError::Code CurlURLSession::errorCode(int curlCode, long osErrno) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Code::unsupportedURL;
    case CURLE_URL_MALFORMAT:
      return Code::badURL;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Code::dnsLookupFailed;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
      // Only a missing route or a down network means no Internet; other connect failures are
      // cannotConnectToHost.
      return osErrno == ENETUNREACH || osErrno == ENETDOWN ? Code::notConnectedToInternet
                                                           : Code::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return Code::timedOut;
    case CURLE_WEIRD_SERVER_REPLY:
      return Code::badServerResponse;
    case CURLE_HTTP2:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
      return Code::networkConnectionLost;
    case CURLE_READ_ERROR:
      return Code::cannotOpenFile;
    case CURLE_ABORTED_BY_CALLBACK:
      return Code::cancelled;
    case CURLE_TOO_MANY_REDIRECTS:
      return Code::httpTooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
      // curl's own size refusal, reported the same way as a chunk refused by receiveBody.
      return Code::dataLengthExceedsMaximum;
    case CURLE_PEER_FAILED_VERIFICATION:
      return Code::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return Code::secureConnectionFailed;
    case CURLE_BAD_CONTENT_ENCODING:
      return Code::badServerResponse;
    default:
      return Code::unknown;
  }
}

}  // namespace quorvane
