/*
 * Implements the API client's routes. Each public call builds a path, an optional query and an
 * optional JSON body, then awaits send, which sets the headers, calls the transport and maps any
 * non-2xx status to a thrown Error. The body of a successful answer goes to unwrap, which decodes
 * the envelope and checks its contract version. The dictation route uses plain instead, which
 * sends no contract header and decodes the body directly. The file also converts MacAPIErrorCode
 * to and from its wire text and decodes the error envelope.
 */
#include "QuorvaneApp/Service/MacAPIClient.hpp"

#include <array>
#include <utility>

#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/RawValue.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "QuorvaneApp/Service/ResponseText.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane {
namespace {

// Set on every request by request(), so it covers plain and send alike.
constexpr double kRequestTimeoutSeconds = 60;

// Only codes listed here can come back from macAPIErrorCodeFromRaw, so a code added to the enum
// must be added here as well.
constexpr std::array kErrorCodes{
    MacAPIErrorCode::unauthorized,
    MacAPIErrorCode::forbidden,
    MacAPIErrorCode::contractUnsupported,
    MacAPIErrorCode::calendarUnavailable,
    MacAPIErrorCode::notFound,
    MacAPIErrorCode::conflict,
    MacAPIErrorCode::validationFailed,
    MacAPIErrorCode::temporarilyUnavailable,
};

// Both ends are inclusive. For example, 204 succeeds, while 199 and 304 fail.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

// The draft's dates: UTC with milliseconds. A date with no such text (not finite) must not go out
// as anything else.
std::string draftDate(Date date, std::string_view key) {
  // An absent result, which happens for a date with no finite value, is turned into an encoding
  // error named after the key. The throw happens before the body exists, so no request is made.
  std::optional<std::string> text = ISO8601::string(date);
  if (!text) throw JSONCodingError::invalidValue(std::string(key), "not a finite date");
  return std::move(*text);
}

}  // namespace

// The texts equal the case names and are matched against the "code" field of an error body.
std::string_view rawValue(MacAPIErrorCode code) {
  switch (code) {
    case MacAPIErrorCode::unauthorized:
      return "unauthorized";
    case MacAPIErrorCode::forbidden:
      return "forbidden";
    case MacAPIErrorCode::contractUnsupported:
      return "contractUnsupported";
    case MacAPIErrorCode::calendarUnavailable:
      return "calendarUnavailable";
    case MacAPIErrorCode::notFound:
      return "notFound";
    case MacAPIErrorCode::conflict:
      return "conflict";
    case MacAPIErrorCode::validationFailed:
      return "validationFailed";
    case MacAPIErrorCode::temporarilyUnavailable:
      return "temporarilyUnavailable";
  }
  // Reached only for a value outside the listed cases; it gives an empty view.
  return {};
}

std::optional<MacAPIErrorCode> macAPIErrorCodeFromRaw(std::string_view text) {
  return caseWithRawValue(kErrorCodes, text);
}

void decodeJSON(const JSONObjectReader& in, MacAPIErrorEnvelope& value) {
  value.contractVersion = in.required<std::int64_t>("contractVersion");
  value.minClientBridgeVersion = in.required<std::int64_t>("minClientBridgeVersion");
  value.requestId = in.required<std::string>("requestId");
  // The code is read through the text table. Text that matches no case makes the envelope fail to
  // decode, so send reports an http error instead of a server error.
  value.code = in.required("code", macAPIErrorCodeFromRaw);
  value.message = in.required<std::string>("message");
  value.retryable = in.required<bool>("retryable");
}

Task<MacUpcomingResponseData> MacAPIClient::upcoming() const {
  co_return unwrap<MacUpcomingResponseData>(
      co_await send("api/calendar/macos/upcoming", "GET", {}, std::nullopt));
}

Task<MacPreferencesSnapshot> MacAPIClient::preferences() const {
  co_return unwrap<MacPreferencesSnapshot>(
      co_await send("api/macos/preferences", "GET", {}, std::nullopt));
}

Task<MacRecentSharesResponseData> MacAPIClient::recentShares() const {
  co_return unwrap<MacRecentSharesResponseData>(
      co_await send("api/macos/recent-shares", "GET", {}, std::nullopt));
}

Task<MacBriefResponseData> MacAPIClient::brief(MacBriefQuery query) const {
  // Absent identifiers are already left out by queryItems. Each remaining pair becomes one URL
  // query item, in the order queryItems gives.
  std::vector<URLQueryItem> items;
  for (auto& [name, value] : query.queryItems())
    items.push_back(URLQueryItem{std::move(name), std::move(value)});
  co_return unwrap<MacBriefResponseData>(
      co_await send("api/macos/brief", "GET", std::move(items), std::nullopt));
}

Task<MacPrepareCaptureResponseData> MacAPIClient::prepareCapture(
    MacPrepareCaptureRequest request) const {
  // Encoding runs before send, so a request that cannot be encoded throws and nothing is sent.
  std::string body = encoder.encode(request);
  co_return unwrap<MacPrepareCaptureResponseData>(
      co_await send("api/macos/captures/prepare", "POST", {}, std::move(body)));
}

Task<MacCalendarDraftResponseData> MacAPIClient::prepareCalendarDraft(
    MacUpcomingEvent event) const {
  MacCalendarDraftRequest draft;
  // The event's identifiers and title are copied as they are; only the two dates are reformatted.
  draft.calendarId = event.calendarID;
  draft.eventId = event.eventID;
  draft.seriesKey = event.seriesKey;
  draft.title = event.title;
  draft.startsAt = draftDate(event.startsAt, "startsAt");
  // Without an end, draft.endsAt stays absent.
  if (event.endsAt) draft.endsAt = draftDate(*event.endsAt, "endsAt");
  std::string body = encoder.encode(draft);
  co_return unwrap<MacCalendarDraftResponseData>(
      co_await send("api/calendar/drafts", "POST", {}, std::move(body)));
}

Task<MacDictationConfig> MacAPIClient::dictationConfig() const {
  // The body is decoded straight into the config, with no envelope and no version check.
  const std::string body = co_await plain("api/dictation/config", "GET");
  co_return decoder.decode<MacDictationConfig>(body);
}

URLRequest MacAPIClient::request(std::string_view path, std::string method) const {
  // The route path is appended to the configured web URL, so every route shares one base.
  URLRequest request(config.webURL.appendingPathComponent(path));
  request.httpMethod = std::move(method);
  request.timeoutInterval = kRequestTimeoutSeconds;
  // Every call sends the token the client was built with; the client never refreshes it.
  request.setValue("Bearer " + accessToken, "Authorization");
  return request;
}

Task<std::string> MacAPIClient::send(std::string path, std::string method,
                                     std::vector<URLQueryItem> query,
                                     std::optional<std::string> body) const {
  URLRequest request = this->request(path, std::move(method));
  // An empty list leaves the URL as it is: no "?" at all.
  if (!query.empty()) request.url = request.url.withQueryItems(query);
  // Tells the server which contract version the client expects. unwrap later checks that the
  // answer carries the same number.
  request.setValue(std::to_string(kContractVersion), "x-quorvane-contract-version");
  // A new lowercase UUID is generated for each call, so two calls never share an id.
  request.setValue(UUID::random().lowercaseString(), "x-request-id");
  request.setValue("application/json", "Accept");
  if (body) {
    // Content-Type is sent only with a body, so GET requests carry Accept alone.
    request.setValue("application/json", "Content-Type");
    request.httpBody = std::move(body);
  }

  MacAPITransport::Response answer = co_await transport->responseData(std::move(request));
  const int status = answer.response.statusCode;
  // A failing status is always thrown here, so unwrap only ever sees a 2xx body.
  if (!isSuccess(status)) {
    std::optional<MacAPIErrorEnvelope> envelope;
    try {
      envelope = decoder.decode<MacAPIErrorEnvelope>(answer.data);
    } catch (const JSONCodingError&) {
      // Not an error envelope (an HTML page, an unknown code, ...): the raw text stands for it.
    }
    // The server's structured error, with its code, message and retryable flag, wins over the raw
    // text.
    if (envelope) throw Error::server(std::move(*envelope), status);
    // The answer text is passed through ResponseText::errorPrefix before it becomes the error
    // body.
    throw Error::http(status, ResponseText::errorPrefix(answer.data));
  }
  co_return std::move(answer.data);
}

Task<std::string> MacAPIClient::plain(std::string path, std::string method) const {
  URLRequest request = this->request(path, std::move(method));
  // Same request id and Accept header as send, but no contract version header and no body.
  request.setValue(UUID::random().lowercaseString(), "x-request-id");
  request.setValue("application/json", "Accept");
  MacAPITransport::Response answer = co_await transport->responseData(std::move(request));
  if (!isSuccess(answer.response.statusCode)) {
    // Status handling matches send, except that plain never tries to read an error envelope.
    throw Error::http(answer.response.statusCode, ResponseText::errorPrefix(answer.data));
  }
  co_return std::move(answer.data);
}

// The version is checked only once the whole envelope, data included, has decoded.
template <class T>
T MacAPIClient::unwrap(const std::string& body) const {
  MacAPIEnvelope<T> envelope = decoder.decode<MacAPIEnvelope<T>>(body);
  if (envelope.contractVersion != kContractVersion)
    throw Error::unsupportedContractVersion(envelope.contractVersion);
  return std::move(envelope.data);
}

MacAPIClient::Error MacAPIClient::Error::unsupportedContractVersion(std::int64_t version) {
  // Only version_ and the description are set; status stays 0 and the envelope stays absent.
  Error error(Kind::unsupportedContractVersion);
  error.version_ = version;
  error.description_ = "Unsupported macOS API contract version " + std::to_string(version) + ".";
  return error;
}

MacAPIClient::Error MacAPIClient::Error::server(MacAPIErrorEnvelope envelope, int status) {
  Error error(Kind::server);
  error.status_ = status;
  // For example, message "Not allowed", status 403 and code forbidden give "Not allowed (HTTP 403,
  // forbidden)".
  error.description_ = envelope.message + " (HTTP " + std::to_string(status) + ", " +
                       std::string(rawValue(envelope.code)) + ")";
  error.envelope_ = std::move(envelope);
  return error;
}

MacAPIClient::Error MacAPIClient::Error::http(int status, std::string body) {
  Error error(Kind::http);
  error.status_ = status;
  // For example, status 502 gives "HTTP 502: " followed by the body text it was given.
  error.description_ = "HTTP " + std::to_string(status) + ": " + body;
  error.body_ = std::move(body);
  return error;
}

// Sets no status, version, envelope or body.
MacAPIClient::Error MacAPIClient::Error::invalidResponse() {
  Error error(Kind::invalidResponse);
  error.description_ = "The server did not return an HTTP response.";
  return error;
}

}  // namespace quorvane
