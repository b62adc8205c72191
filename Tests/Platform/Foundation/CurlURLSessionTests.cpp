/*
 * Runs CurlURLSession against an in-process FakeQuorvaneService. Each reply is scripted per route
 * with a FakeReply, and what the service received is read back through requests(). Requests are
 * coroutines driven to completion on the harness loop by runUntilDone. Failures surface as
 * URLError codes, which failure() and Ending collect. The fixture's session caps answers at 4096
 * bytes. Two tests start a request without waiting, then cancel it or destroy the session while
 * the service holds the reply behind a gate.
 */
#include "Platform/Foundation/CurlURLSession.hpp"

#include "FakeService/FakeQuorvaneService.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/RunUntilDone.hpp"
#include "Support/ScopedEnvironmentVariable.hpp"
#include "Support/TestEnvironment.hpp"

#include <curl/curl.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

#include <random>

namespace quorvane {
namespace {

using test::FakeReply;
using test::FakeRoute;
using Code = URLError::Code;
using namespace std::chrono_literals;

// Writes each digest byte as two lowercase hex digits, high nibble first, to compare with the hash
// the service records for a stored object.
std::string sha256Hex(std::string_view bytes) {
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : sum) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// How a spawned request ended, for tests that start it without waiting for it.
struct Ending {
  bool ended = false;
  std::optional<Code> code;

  auto handler() {
    return [this](std::exception_ptr error, URLSession::Result) {
      ended = true;
      try {
        if (error) std::rethrow_exception(error);
      } catch (const URLError& urlError) {
        code = urlError.code();
      }
    };
  }
};

class CurlURLSessionTest : public ::testing::Test {
 protected:
  URLRequest request(const URL& base, std::string_view path, std::string method = "GET") const {
    URLRequest request(base.appendingPathComponent(path));
    request.httpMethod = std::move(method);
    return request;
  }

  URLSession::Result send(URLRequest request) {
    return test::runUntilDone(harness_.loop(), session_->data(std::move(request)));
  }

  // The code of the URLError the request fails with (absent when it succeeds).
  std::optional<Code> failure(URLRequest request, CurlURLSession* session = nullptr) {
    try {
      test::runUntilDone(harness_.loop(),
                         (session ? session : session_.get())->data(std::move(request)));
    } catch (const URLError& error) {
      return error.code();
    }
    return std::nullopt;
  }

  // Declared first: destroyed after everything that posts to its loop.
  test::MainLoopHarness harness_;
  test::FakeQuorvaneService service_;
  // The 4096-byte cap is the boundary CapsTheAnswerSize probes.
  std::unique_ptr<CurlURLSession> session_ =
      std::make_unique<CurlURLSession>(CurlURLSession::Options{.maxResponseBytes = 4096});
};

TEST_F(CurlURLSessionTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  struct Case {
    const char* method;
    FakeRoute route;
    const char* path;
    std::optional<std::string> body;
    // The test server compresses an answer of this type, as a real one does.
    bool compressed = false;
  };
  const Case cases[] = {{"GET", FakeRoute::limits, "api/limits", std::nullopt, true},
                        {"POST", FakeRoute::transcribe, "api/transcribe", R"({"meetingId":"m"})"},
                        {"POST", FakeRoute::transcribe, "api/transcribe", std::nullopt},
                        {"PATCH", FakeRoute::patchMeeting, "rest/v1/meetings", "{}"},
                        {"DELETE", FakeRoute::deleteMeeting, "rest/v1/meetings", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    service_.clearRequests();
    FakeReply reply = FakeReply::json(201, "answer for " + std::string(c.method));
    reply.headers = {{"X-Answer", "yes"}};
    if (c.compressed) reply.contentType = "application/json";
    service_.script(c.route, reply);
    // The limits and transcribe routes live on the web URL; meetings go to the backend URL.
    const URL base = c.route == FakeRoute::limits || c.route == FakeRoute::transcribe
                         ? service_.webURL()
                         : service_.backendURL();
    URLRequest outgoing = request(base, c.path, c.method);
    outgoing.setValue("Bearer token", "Authorization");
    if (c.body) {
      outgoing.setValue("application/json", "Content-Type");
      outgoing.httpBody = c.body;
    }
    const URLSession::Result result = send(outgoing);

    ASSERT_TRUE(result.response.has_value());
    EXPECT_EQ(result.data, "answer for " + std::string(c.method));
    EXPECT_EQ(result.response->statusCode, 201);
    EXPECT_EQ(result.response->value("x-answer"), "yes");
    // The header shows the answer arrived compressed, while data equals the plain text, so the
    // session decoded it.
    EXPECT_EQ(result.response->value("content-encoding").has_value(), c.compressed);
    EXPECT_EQ(result.response->url, outgoing.url);

    const std::vector<test::RecordedRequest> received = service_.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, c.method);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer token");
    // With no body, the service sees an empty body and no Content-Type header.
    EXPECT_EQ(received[0].body, c.body.value_or(""));
    EXPECT_EQ(received[0].header("Content-Type"),
              c.body ? std::optional<std::string>("application/json") : std::nullopt);
    EXPECT_EQ(received[0].header("Expect"), std::nullopt);
  }
}

TEST_F(CurlURLSessionTest, FollowsRedirectsAndKeepsDotSegments) {
  const URL target = service_.webURL().appendingPathComponent("api/limits");
  const std::vector<URLQueryItem> items = {{"redirect_to", target.absoluteString()}};
  // The authorize route redirects to redirect_to. The response URL is the final target, and the
  // body is the limits answer, 104857600 being 100 MiB.
  const URLSession::Result result = send(URLRequest(
      service_.backendURL().appendingPathComponent("auth/v1/authorize").withQueryItems(items)));
  ASSERT_TRUE(result.response.has_value());
  EXPECT_EQ(result.response->statusCode, 200);
  EXPECT_EQ(result.response->url, target);
  EXPECT_EQ(result.data, R"({"maxUploadBytes":104857600})");

  // The ".." segments reach the server as written, not resolved by the client.
  send(request(service_.backendURL(), "storage/v1/object/audio/../../rest/v1/meetings", "DELETE"));
  EXPECT_EQ(service_.requests().back().target, "/storage/v1/object/audio/../../rest/v1/meetings");
}

TEST_F(CurlURLSessionTest, RefusesHeadersThatWouldSplitTheRequest) {
  struct Case {
    const char* name;
    std::string field, value;
  };
  // Control characters in a value, or a colon, newline or nothing as the name, all fail as badURL.
  // The empty request list afterwards shows none was sent.
  const Case cases[] = {{"CR LF in value", "Authorization", "Bearer a\r\nX-Injected: 1"},
                        {"LF in value", "Authorization", "Bearer a\nb"},
                        {"CR in value", "apikey", "a\rb"},
                        {"NUL in value", "Authorization", std::string("Bearer a\0b", 10)},
                        {"colon in name", "X-A: b", "c"},
                        {"LF in name", "X\nA", "c"},
                        {"empty name", "", "c"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    URLRequest outgoing = request(service_.webURL(), "api/limits");
    outgoing.allHTTPHeaderFields.push_back({c.field, c.value});
    EXPECT_EQ(failure(outgoing), Code::badURL);
  }
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(CurlURLSessionTest, TimeoutIsIdleTimeNotTotalTime) {
  FakeReply silent = FakeReply::json(200, "late");
  // The reply waits 1.5 s before its first byte, well past the 0.3 s timeout.
  silent.delay = 1500ms;
  service_.script(FakeRoute::limits, silent);
  URLRequest slow = request(service_.webURL(), "api/limits");
  slow.timeoutInterval = 0.3;
  EXPECT_EQ(failure(slow), Code::timedOut);
  // A server slow to start may take that request only now: the next reply is scripted once it has,
  // or the two requests would race for the two replies.
  ASSERT_TRUE(service_.waitForRequests(FakeRoute::limits, 1, std::chrono::seconds(10)));

  // Longer than the timeout in total, but never silent for that long.
  // (A type the server would not compress: compression would hold the bytes back until the end.)
  FakeReply trickling = FakeReply::text(200, "abcdefghijklmnop", "application/octet-stream");
  // Sixteen bytes at 100 ms apart take about 1.6 s in total, twice the 0.8 s timeout, but no gap
  // exceeds 0.1 s.
  trickling.trickleInterval = 100ms;
  service_.script(FakeRoute::limits, trickling);
  URLRequest steady = request(service_.webURL(), "api/limits");
  steady.timeoutInterval = 0.8;
  EXPECT_EQ(send(steady).data, "abcdefghijklmnop");

  // Nonsense timeouts fall back to sane ones instead of expiring at once or overflowing.
  for (const double nonsense : {0.0, -1.0, std::nan(""), 1e300}) {
    SCOPED_TRACE(nonsense);
    URLRequest odd = request(service_.webURL(), "api/limits");
    odd.timeoutInterval = nonsense;
    EXPECT_EQ(send(odd).response->statusCode, 200);
  }
}

TEST_F(CurlURLSessionTest, CapsTheAnswerSize) {
  struct Case {
    const char* name;
    std::size_t bytes;
    bool announced;
    std::optional<Code> expected;
  };
  // 4096 bytes fit the cap exactly and 4097 fail, whether the length is announced up front or only
  // known once the chunked body runs over.
  const Case cases[] = {
      {"at the cap", 4096, true, std::nullopt},
      {"at the cap, chunked", 4096, false, std::nullopt},
      {"over the cap, length announced", 4097, true, Code::dataLengthExceedsMaximum},
      {"over the cap, chunked", 4097, false, Code::dataLengthExceedsMaximum}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReply big = FakeReply::text(200, std::string(c.bytes, 'x'));
    // Trickling leaves the length unannounced, which turns the reply into the chunked case.
    if (!c.announced) big.trickleInterval = 0ms;
    // A type the server leaves uncompressed, so the bytes counted on the wire equal the body.
    big.contentType = "application/octet-stream";
    service_.script(FakeRoute::limits, big);
    if (c.expected) {
      EXPECT_EQ(failure(request(service_.webURL(), "api/limits")), c.expected);
      continue;
    }
    const URLSession::Result result = send(request(service_.webURL(), "api/limits"));
    EXPECT_EQ(result.data.size(), c.bytes);
    EXPECT_LE(result.data.capacity(), 4096u);  // the body never grew past the cap on its way in
  }
}

TEST_F(CurlURLSessionTest, TransportFailuresCarryTheirCodes) {
  EXPECT_EQ(failure(request(test::FakeQuorvaneService::refusingURL(), "api/limits")),
            Code::cannotConnectToHost);

  FakeReply dropped = FakeReply::json(200, std::string(1000, 'x'));
  // The service sends 10 of the 1000 bytes and then drops the connection.
  dropped.dropAfterBytes = 10;
  service_.script(FakeRoute::limits, dropped);
  EXPECT_EQ(failure(request(service_.webURL(), "api/limits")), Code::networkConnectionLost);

  URLRequest other(*URL::fromString("ftp://127.0.0.1/file"));
  EXPECT_EQ(failure(other), Code::unsupportedURL);
}

TEST_F(CurlURLSessionTest, LoopbackNeverGoesThroughAProxy) {
  // The proxy points at a refusing address and no_proxy lists a different host, so only a loopback
  // bypass lets the request reach the service.
  const test::ScopedEnvironmentVariable proxy(
      "http_proxy", test::FakeQuorvaneService::refusingURL().absoluteString());
  const test::ScopedEnvironmentVariable exceptions("no_proxy", "example.com");
  EXPECT_EQ(send(request(service_.webURL(), "api/limits")).response->statusCode, 200);
}

TEST(CurlURLSessionErrorCode, MapsCurlResults) {
  struct Case {
    CURLcode curl;
    long osErrno;
    Code expected;
  };
  // errorCode looks at errno as well: the same CURLE_COULDNT_CONNECT is a refused host with
  // ECONNREFUSED and no internet with ENETUNREACH. Results with no mapping of their own, like out
  // of memory, fall to unknown.
  const Case cases[] = {{CURLE_COULDNT_RESOLVE_HOST, 0, Code::cannotFindHost},
                        {CURLE_COULDNT_RESOLVE_PROXY, 0, Code::dnsLookupFailed},
                        {CURLE_COULDNT_CONNECT, ECONNREFUSED, Code::cannotConnectToHost},
                        {CURLE_COULDNT_CONNECT, ENETUNREACH, Code::notConnectedToInternet},
                        {CURLE_OPERATION_TIMEDOUT, 0, Code::timedOut},
                        {CURLE_GOT_NOTHING, 0, Code::networkConnectionLost},
                        {CURLE_RECV_ERROR, ECONNRESET, Code::networkConnectionLost},
                        {CURLE_SEND_ERROR, EPIPE, Code::networkConnectionLost},
                        {CURLE_PARTIAL_FILE, 0, Code::networkConnectionLost},
                        {CURLE_PEER_FAILED_VERIFICATION, 0, Code::serverCertificateUntrusted},
                        {CURLE_SSL_CONNECT_ERROR, 0, Code::secureConnectionFailed},
                        {CURLE_TOO_MANY_REDIRECTS, 0, Code::httpTooManyRedirects},
                        {CURLE_FILESIZE_EXCEEDED, 0, Code::dataLengthExceedsMaximum},
                        {CURLE_READ_ERROR, 0, Code::cannotOpenFile},
                        {CURLE_OUT_OF_MEMORY, 0, Code::unknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(curl_easy_strerror(c.curl));
    EXPECT_EQ(CurlURLSession::errorCode(c.curl, c.osErrno), c.expected);
  }
}

TEST_F(CurlURLSessionTest, UploadsAFileStreamedWithItsLength) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("upload");
  // 3 MiB plus 17 bytes of seeded random data: the content is the same on every run, and the size
  // is not a round number.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(7);
  for (char& byte : bytes) byte = static_cast<char>(random());
  FileSystem::standard()->writeAtomically(folder / "take.wav", bytes, 0600);

  URLRequest put = request(service_.backendURL(), "storage/v1/object/audio/user/take.wav", "POST");
  put.setValue("anon-key-for-tests", "apikey");
  put.setValue("audio/wav", "Content-Type");
  const URLSession::Result result =
      test::runUntilDone(harness_.loop(), session_->upload(put, folder / "take.wav"));

  ASSERT_TRUE(result.response.has_value());
  EXPECT_EQ(result.response->statusCode, 200);
  const test::RecordedRequest received = service_.requests().back();
  // The Content-Length matching the file size shows the upload streamed with a known length rather
  // than chunked.
  EXPECT_EQ(received.header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(received.header("Expect"), std::nullopt);
  const auto stored = service_.storedObjects();
  ASSERT_TRUE(stored.contains("user/take.wav"));
  EXPECT_EQ(stored.at("user/take.wav").bytes, bytes.size());
  // Size and SHA-256 both match, so every byte arrived unchanged.
  EXPECT_EQ(stored.at("user/take.wav").sha256, sha256Hex(bytes));

  auto uploadFailure = [&](const std::filesystem::path& file) -> std::optional<Code> {
    try {
      test::runUntilDone(harness_.loop(), session_->upload(put, file));
    } catch (const URLError& error) {
      return error.code();
    }
    return std::nullopt;
  };
  // A missing path fails as fileDoesNotExist; a directory exists but cannot be read, so it fails
  // as cannotOpenFile.
  EXPECT_EQ(uploadFailure(folder / "missing.wav"), Code::fileDoesNotExist);
  EXPECT_EQ(uploadFailure(folder), Code::cannotOpenFile);
}

TEST_F(CurlURLSessionTest, StalledUploadTimesOut) {
  const std::filesystem::path file = test::makeTemporaryDirectory("upload") / "big.wav";
  // 32 MiB is meant to fill the socket buffers while the service delays reading for 3 s, far
  // beyond the 0.5 s timeout.
  FileSystem::standard()->writeAtomically(file, std::string(32 * 1024 * 1024, 'a'), 0600);
  FakeReply stalled = FakeReply::json(200, "{}");
  stalled.readDelay =
      3000ms;  // the server reads nothing for a while: socket buffers fill, then nothing moves
  service_.script(FakeRoute::putObject, stalled);

  URLRequest put = request(service_.backendURL(), "storage/v1/object/audio/user/big.wav", "POST");
  put.timeoutInterval = 0.5;
  std::optional<Code> code;
  try {
    test::runUntilDone(harness_.loop(), session_->upload(put, file));
  } catch (const URLError& error) {
    code = error.code();
  }
  // A stalled send counts as idle time, just as a silent reply does.
  EXPECT_EQ(code, Code::timedOut);
}

TEST_F(CurlURLSessionTest, CancellingTheWaitStopsTheTransfer) {
  // The gate holds the reply until it is opened, keeping the transfer in flight.
  auto gate = std::make_shared<test::FakeGate>();
  FakeReply held = FakeReply::json(200, "held");
  held.gate = gate;
  service_.script(FakeRoute::limits, held);

  boost::asio::cancellation_signal signal;
  Ending ending;
  boost::asio::co_spawn(harness_.loop().executor(),
                        session_->data(request(service_.webURL(), "api/limits")),
                        boost::asio::bind_cancellation_slot(signal.slot(), ending.handler()));
  harness_.settle();
  // Waiting until the service has the request ensures the cancellation hits a transfer in
  // progress.
  ASSERT_TRUE(service_.waitForRequests(FakeRoute::limits, 1, 10s));
  signal.emit(boost::asio::cancellation_type::terminal);
  harness_.settle();
  EXPECT_TRUE(ending.ended);
  EXPECT_EQ(ending.code, Code::cancelled);
  // Opening the gate lets the service finish its held reply. The request after it shows that
  // cancelling left the session usable.
  gate->open();

  EXPECT_EQ(send(request(service_.webURL(), "api/limits")).response->statusCode, 200);
}

TEST_F(CurlURLSessionTest, DestroyingTheSessionEndsItsTransfersAsCancelled) {
  auto gate = std::make_shared<test::FakeGate>();
  FakeReply held = FakeReply::json(200, "held");
  held.gate = gate;
  service_.script(FakeRoute::limits, held);
  Ending ending;
  boost::asio::co_spawn(harness_.loop().executor(),
                        session_->data(request(service_.webURL(), "api/limits")), ending.handler());
  harness_.settle();
  ASSERT_TRUE(service_.waitForRequests(FakeRoute::limits, 1, 10s));
  // Destroying the session while the reply is held must still end the request, and it ends with
  // Code::cancelled.
  session_.reset();
  harness_.settle();
  EXPECT_TRUE(ending.ended);
  EXPECT_EQ(ending.code, Code::cancelled);
  gate->open();
}

}  // namespace
}  // namespace quorvane
