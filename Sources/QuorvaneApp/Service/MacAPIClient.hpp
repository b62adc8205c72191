// The typed client of the web application's JSON API: composes each route's request (path, query,
// headers, JSON body), hands it to the transport, turns a failing answer into one typed error,
// unwraps the answer envelope and checks its contract version. A value built for one call with a
// freshly refreshed access token, then dropped; it keeps no state, retries nothing and caches
// nothing, so any number may run at once.
//
// Every route throws MacAPIClient::Error, JSONCodingError (an answer that does not decode, or a
// body that cannot be encoded: nothing is sent then) or the transport's own error (URLError),
// unchanged.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/Task.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "QuorvaneApp/Service/MacAPIContracts.hpp"
#include "QuorvaneApp/Service/MacAPITransport.hpp"

namespace quorvane {

struct MacUpcomingEvent;

// The wrapper of every successful answer but the dictation configuration. Read only.
template <class T>
struct MacAPIEnvelope {
  std::int64_t contractVersion = 0;  // must be 1
  std::int64_t minClientBridgeVersion = 0;
  std::string requestId;
  T data;
};

template <class T>
void decodeJSON(const JSONObjectReader& in, MacAPIEnvelope<T>& value) {
  value.contractVersion = in.required<std::int64_t>("contractVersion");
  value.minClientBridgeVersion = in.required<std::int64_t>("minClientBridgeVersion");
  value.requestId = in.required<std::string>("requestId");
  value.data = in.required<T>("data");
}

enum class MacAPIErrorCode {
  unauthorized,
  forbidden,
  contractUnsupported,
  calendarUnavailable,
  notFound,
  conflict,
  validationFailed,
  temporarilyUnavailable,
};

std::string_view rawValue(MacAPIErrorCode code);
std::optional<MacAPIErrorCode> macAPIErrorCodeFromRaw(std::string_view text);

// The flat body of a failing answer: the envelope's fields beside the error's.
struct MacAPIErrorEnvelope {
  std::int64_t contractVersion = 0;  // not compared with 1
  std::int64_t minClientBridgeVersion = 0;
  std::string requestId;
  MacAPIErrorCode code = MacAPIErrorCode::unauthorized;
  std::string message;
  bool retryable = false;

  bool operator==(const MacAPIErrorEnvelope&) const = default;
};

void decodeJSON(const JSONObjectReader& in, MacAPIErrorEnvelope& value);

struct MacAPIClient {
  class Error;

  static constexpr std::int64_t kContractVersion = 1;

  AppConfig config;  // only webURL is read
  std::string accessToken;
  std::shared_ptr<MacAPITransport> transport = MacAPITransport::urlSession();
  JSONEncoder encoder = JSONEncoder();
  JSONDecoder decoder = JSONDecoder();

  Task<MacUpcomingResponseData> upcoming() const;
  Task<MacPreferencesSnapshot> preferences() const;
  Task<MacRecentSharesResponseData> recentShares() const;
  Task<MacBriefResponseData> brief(MacBriefQuery query) const;
  Task<MacPrepareCaptureResponseData> prepareCapture(MacPrepareCaptureRequest request) const;
  // The draft request is built from the event: its dates in UTC with milliseconds, "endsAt" only
  // when the event has an end. A date that is not finite fails encoding and nothing is sent.
  Task<MacCalendarDraftResponseData> prepareCalendarDraft(MacUpcomingEvent event) const;
  // Not enveloped and without the contract header.
  Task<MacDictationConfig> dictationConfig() const;

 private:
  // The body of a successful enveloped answer, after the status check.
  Task<std::string> send(std::string path, std::string method, std::vector<URLQueryItem> query,
                         std::optional<std::string> body) const;
  Task<std::string> plain(std::string path, std::string method) const;
  URLRequest request(std::string_view path, std::string method) const;
  template <class T>
  T unwrap(const std::string& body) const;
};

class MacAPIClient::Error : public std::exception {
 public:
  enum class Kind { unsupportedContractVersion, server, http, invalidResponse };

  static Error unsupportedContractVersion(std::int64_t version);
  static Error server(MacAPIErrorEnvelope envelope, int status);
  static Error http(int status, std::string body);
  static Error invalidResponse();

  Kind kind() const { return kind_; }
  std::int64_t version() const { return version_; }
  const std::optional<MacAPIErrorEnvelope>& envelope() const { return envelope_; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const Error& other) const {
    return kind_ == other.kind_ && version_ == other.version_ && envelope_ == other.envelope_ &&
           status_ == other.status_ && body_ == other.body_;
  }

 private:
  explicit Error(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::int64_t version_ = 0;
  std::optional<MacAPIErrorEnvelope> envelope_;
  int status_ = 0;
  std::string body_;
  std::string description_;
};

}  // namespace quorvane
