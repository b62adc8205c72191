// The service on loopback, for tests that talk real HTTP: the web application and the backend on
// two ports of 127.0.0.1 (two origins), serving every route the client calls. Each route answers
// with its default (below) unless a test scripted replies for it: scripted replies are used once
// each, in order. Every request is recorded (method, path, query, headers, body) in arrival order.
// Bodies are received streaming: whatever their size, only a counted, hashed prefix is kept.
//
// Defaults:
//   web      GET  /api/limits                     200 {"maxUploadBytes":104857600}
//            POST /api/transcribe                 200 {}
//            GET  /auth/native-bounce?state=S     302 to
//            <callbackScheme>://auth-callback#access_token=..
//                                                 &refresh_token=..&expires_in=3600&token_type=bearer&state=S
//                                                 (the tokens of signInSession())
//            the enveloped routes and /api/dictation/config: 501 until scripted (their data belongs
//            to the test)
//   backend  GET  /auth/v1/authorize              302 to the "redirect_to" item
//   (every backend route but authorize first requires "apikey" = Options::anonKey, else 401)
//            POST /auth/v1/token?grant_type=refresh_token
//                                                 200 with rotated tokens when "refresh_token" in
//                                                 the JSON body is the current one (see
//                                                 currentSession()), else 400 invalid_grant
//            GET  /auth/v1/user                   200 {"id","email"} for the current access token,
//            else 401
//            POST /rest/v1/meetings               201, empty body; the row is kept by its "id"; an
//                                                 id already kept answers 409 with the database's
//                                                 duplicate-key error {"code":"23505",...}
//            PATCH /rest/v1/meetings?id=eq.<id>   204, empty body, whether or not a row matched;
//                                                 a kept row takes the "audio_path" of the body
//            DELETE /rest/v1/meetings?id=eq.<id>  204, empty body; the row is forgotten
//            POST /storage/v1/object/audio/<path> 200 {"Key":"audio/<path>"}; the object is kept
//                                                 as (size, SHA-256) and replaces one at that path
//                                                 only with "x-upsert: true", else 409 Duplicate
//            DELETE /storage/v1/object/audio/<path> 200 {}; the object is forgotten
// Unknown paths answer 404 and are recorded too.
//
// Threads: the servers run on their own threads; every public call may come from any thread.
#pragma once

#include "Platform/Foundation/URL.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::test {

enum class FakeRoute {
  // web application
  upcoming,         // GET  /api/calendar/macos/upcoming
  preferences,      // GET  /api/macos/preferences
  recentShares,     // GET  /api/macos/recent-shares
  brief,            // GET  /api/macos/brief
  prepareCapture,   // POST /api/macos/captures/prepare
  calendarDraft,    // POST /api/calendar/drafts
  dictationConfig,  // GET  /api/dictation/config
  limits,           // GET  /api/limits
  transcribe,       // POST /api/transcribe
  nativeBounce,     // GET  /auth/native-bounce
  // backend
  authorize,      // GET    /auth/v1/authorize
  token,          // POST   /auth/v1/token
  user,           // GET    /auth/v1/user
  insertMeeting,  // POST   /rest/v1/meetings
  patchMeeting,   // PATCH  /rest/v1/meetings
  deleteMeeting,  // DELETE /rest/v1/meetings
  putObject,      // POST   /storage/v1/object/audio/<path>
  deleteObject,   // DELETE /storage/v1/object/audio/<path>
  unknown,        // anything else (answered 404)
};

struct RecordedRequest {
  FakeRoute route = FakeRoute::unknown;
  bool toBackend = false;  // false: the web application's origin
  std::string method;
  std::string target;  // the request line's target as received: encoded path and query
  std::string path;    // decoded, as matched
  std::string query;   // as received, still percent-encoded, without "?"
  std::vector<std::pair<std::string, std::string>>
      headers;                  // sorted by name: the server keeps no order
  std::string body;             // the first kKeptBodyBytes bytes
  std::uint64_t bodyBytes = 0;  // the whole body's size
  std::string bodySHA256;       // lower-case hex of the whole body

  static constexpr std::size_t kKeptBodyBytes = 1 << 20;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // The query's items, percent-decoded ("+" stays "+").
  std::vector<URLQueryItem> queryItems() const;
  std::optional<std::string> queryItem(std::string_view name) const;
};

// Lets a test hold replies back until it opens the gate (e.g. to have two requests in flight at
// once).
class FakeGate {
 public:
  void open();
  // Waits until open; false when `limit` passed first.
  bool wait(std::chrono::milliseconds limit);

 private:
  struct State;
  std::shared_ptr<State> state_ = makeState();
  static std::shared_ptr<State> makeState();
};

struct FakeReply {
  int status = 200;
  std::string body;
  // With its charset, as many servers send it: the test server compresses a bare
  // "application/json" answer with its slowest setting, which costs far more than the client's
  // whole exchange and would be timed as the client's in the benchmarks.
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  // Pause before reading the request's body (a slow reader: the client's upload stalls). Static
  // replies only: a responder runs after the body was read.
  std::chrono::milliseconds readDelay{0};
  // Pause after reading the body, before answering (a slow server).
  std::chrono::milliseconds delay{0};
  // Answer only once the gate opens (or the service stops).
  std::shared_ptr<FakeGate> gate;
  // Send the head and this many bytes of the body, then close the connection (a dropped
  // connection).
  std::optional<std::size_t> dropAfterBytes;
  // Send the body chunked (no Content-Length), one byte at a time with this pause before each (a
  // slow but live server).
  std::optional<std::chrono::milliseconds> trickleInterval;

  static FakeReply json(int status, std::string body);
  static FakeReply text(int status, std::string body, std::string contentType = "text/plain");
  // A success envelope around `dataJSON` (raw JSON text).
  static FakeReply envelope(std::string_view dataJSON, int contractVersion = 1,
                            std::string_view requestId = "00000000-0000-4000-8000-000000000000");
  // A flat error envelope.
  static FakeReply errorEnvelope(int status, std::string_view code, std::string_view message,
                                 bool retryable = false);
  static FakeReply redirect(int status, std::string location);
};

// Builds a reply from the request (its headers, query and body).
using FakeResponder = std::function<FakeReply(const RecordedRequest&)>;

// A success envelope around `dataJSON` whose requestId echoes the request's "x-request-id".
FakeResponder echoingEnvelope(std::string dataJSON, int contractVersion = 1);

// The session the backend knows: its tokens and its user.
struct FakeSession {
  std::string
      accessToken;  // JWT-shaped: header.payload.signature, the payload {"sub","email","exp"}
  std::string refreshToken;
  std::string userID;  // lower-case UUID text, the access token's "sub"
  std::string email;
};

struct StoredObject {
  std::uint64_t bytes = 0;
  std::string sha256;  // lower-case hex
};

// A row of the backend's meetings table.
struct StoredMeeting {
  std::string userID;
  std::string title;
  std::optional<std::string> audioPath;  // once an update recorded the audio
};

class FakeQuorvaneService {
 public:
  struct Options {
    std::string callbackScheme = "quorvane";
    std::string anonKey = "anon-key-for-tests";
    std::string userID = "6f1d3c4e-2a5b-4c7d-8e9f-0a1b2c3d4e5f";
    std::string email = "ada@example.com";
    // Whether a refresh replaces the refresh token (single use), as the real backend does.
    bool rotateRefreshTokens = true;
    // Loopback ports of the two origins; 0 lets the system pick a free one.
    int webPort = 0;
    int backendPort = 0;
    // Told of every request once it was recorded, on a server thread.
    std::function<void(const RecordedRequest&)> onRequest;
  };

  // Throws std::runtime_error when a port cannot be bound.
  explicit FakeQuorvaneService(Options options);
  FakeQuorvaneService() : FakeQuorvaneService(Options{}) {}
  ~FakeQuorvaneService();  // stops both servers, opening every gate first
  FakeQuorvaneService(const FakeQuorvaneService&) = delete;
  FakeQuorvaneService& operator=(const FakeQuorvaneService&) = delete;

  // "http://127.0.0.1:<port>/" of each origin.
  URL webURL() const;
  URL backendURL() const;
  // An address on loopback where nothing listens (connecting is refused).
  static URL refusingURL();

  // The next request to `route` gets this reply instead of the default; several queue up in order.
  void script(FakeRoute route, FakeReply reply);
  void script(FakeRoute route, FakeResponder responder);
  // Replaces the route's default for every later request that finds no scripted reply.
  void setDefault(FakeRoute route, FakeResponder responder);

  // The session the bounce page hands out and the token and user endpoints accept. A new service
  // starts with one; each accepted refresh replaces it.
  FakeSession currentSession() const;
  // Issues a fresh session (new tokens, same user) and makes it the current one.
  FakeSession issueSession();
  // Another person signs in: a session of theirs becomes the current one, and later refreshes
  // keep to them.
  FakeSession signIn(std::string userID, std::string email);
  // Forgets the current session: its tokens are refused from now on.
  void revokeSession();
  // A JWT-shaped access token with the given payload fields (unsigned; the client never verifies
  // it).
  static std::string makeAccessToken(std::string_view sub, std::string_view email,
                                     std::int64_t expiresAtUnix);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(FakeRoute route) const;
  std::size_t requestCount(FakeRoute route) const;
  // Blocks until `route` has seen at least `count` requests; false when `limit` passed first.
  bool waitForRequests(FakeRoute route, std::size_t count, std::chrono::milliseconds limit) const;
  void clearRequests();

  std::map<std::string, StoredObject> storedObjects() const;  // by path below "audio/"
  // The rows made through the REST route, by id; the meetings the prepare route answers with are
  // not among them.
  std::map<std::string, StoredMeeting> meetings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::test
