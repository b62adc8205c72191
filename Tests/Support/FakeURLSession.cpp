/*
 * Plays back scripted replies in first-in, first-out order: respond, respondNotHTTP, fail and hold
 * append to replies_, and doData and doUpload both go through answer, which records the call and
 * takes the front reply. A held reply hands back the pending operation's wait, so the request
 * stays open until the test settles it; the other replies finish through deliver. WebSocket tasks
 * are kept apart, under their own mutex, because they may be made from any thread.
 */
#include "Support/FakeURLSession.hpp"

#include <stdexcept>

namespace quorvane::test {
namespace {

// Completes as a coroutine would: the caller always suspends and resumes through the loop.
Task<URLSession::Result> deliver(std::variant<URLSession::Result, URLError> reply) {
  if (const URLError* error = std::get_if<URLError>(&reply)) throw *error;
  co_return std::get<URLSession::Result>(std::move(reply));
}

}  // namespace

void FakeURLSession::respond(int statusCode, std::string body,
                             std::vector<HTTPHeaderField> headers) {
  // The placeholder URL is overwritten with the request's URL when answer uses this reply.
  replies_.emplace_back(Result{std::move(body), HTTPURLResponse{*URL::fromString("about:blank"),
                                                                statusCode, std::move(headers)}});
}

void FakeURLSession::respondNotHTTP(std::string body) {
  replies_.emplace_back(Result{std::move(body), std::nullopt});
}

void FakeURLSession::fail(URLError::Code code) { replies_.emplace_back(URLError(code)); }

PendingOp<URLSession::Result> FakeURLSession::hold() {
  PendingOp<Result> op;
  replies_.emplace_back(op);
  return op;
}

Task<URLSession::Result> FakeURLSession::doData(URLRequest request) {
  return answer({std::move(request), std::nullopt});
}

Task<URLSession::Result> FakeURLSession::doUpload(URLRequest request, std::filesystem::path file) {
  return answer({std::move(request), std::move(file)});
}

std::vector<std::shared_ptr<FakeWebSocketTask>> FakeURLSession::webSocketTasks() const {
  // Returns a copy taken under the lock, so the caller reads it without holding the mutex.
  const std::lock_guard lock(webSocketMutex_);
  return webSocketTasks_;
}

std::shared_ptr<URLSessionWebSocketTask> FakeURLSession::doWebSocketTask(const URL& url) {
  auto task = std::make_shared<FakeWebSocketTask>(url);
  const std::lock_guard lock(webSocketMutex_);
  webSocketTasks_.push_back(task);
  return task;
}

Task<URLSession::Result> FakeURLSession::answer(Call call) {
  // Recorded before the empty check, so an unscripted request still shows in calls().
  calls_.push_back(call);
  if (replies_.empty())
    throw std::logic_error("no reply scripted for " + call.request.url.absoluteString());
  Reply reply = std::move(replies_.front());
  replies_.pop_front();
  if (auto* held = std::get_if<PendingOp<Result>>(&reply)) return held->wait();
  if (auto* error = std::get_if<URLError>(&reply)) return deliver(*error);
  Result result = std::get<Result>(std::move(reply));
  // Only HTTP replies carry a response to rewrite; respondNotHTTP results have none.
  if (result.response) result.response->url = call.request.url;
  return deliver(std::move(result));
}

}  // namespace quorvane::test
