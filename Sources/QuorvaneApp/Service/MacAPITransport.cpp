#include "QuorvaneApp/Service/MacAPITransport.hpp"

#include <utility>

#include "QuorvaneApp/Service/MacAPIClient.hpp"

namespace quorvane {
namespace {

class URLSessionTransport final : public MacAPITransport {
 public:
  explicit URLSessionTransport(std::shared_ptr<URLSession> session)
      : session_(std::move(session)) {}

  Task<Response> responseData(URLRequest request) override {
    URLSession::Result result = co_await session_->data(std::move(request));
    if (!result.response) throw MacAPIClient::Error::invalidResponse();
    co_return Response{std::move(result.data), std::move(*result.response)};
  }

 private:
  const std::shared_ptr<URLSession> session_;
};

}  // namespace

std::shared_ptr<MacAPITransport> MacAPITransport::urlSession(std::shared_ptr<URLSession> session) {
  return std::make_shared<URLSessionTransport>(std::move(session));
}

}  // namespace quorvane
