// What the service tests share: the loopback service, a configuration pointing at it, a main loop
// to run the client's tasks on, a URL session, and a clock that records the waits it is asked for
// instead of waiting.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "FakeService/FakeQuorvaneService.hpp"
#include "Support/RunUntilDone.hpp"

namespace quorvane::test {

// The names of the request's header fields, in the order they are sent.
inline std::vector<std::string> headerNames(const URLRequest& request) {
  std::vector<std::string> names;
  for (const HTTPHeaderField& field : request.allHTTPHeaderFields) names.push_back(field.name);
  return names;
}

class RecordingClock final : public Clock {
 public:
  explicit RecordingClock(Date now) : now_(now) {}

  Date now() const override { return now_; }
  void set(Date now) { now_ = now; }
  const std::vector<double>& waits() const { return waits_; }

 private:
  Task<void> doSleep(double seconds) override {
    waits_.push_back(seconds);
    co_return;
  }

  Date now_;
  std::vector<double> waits_;
};

struct ServiceFixture {
  static constexpr Date kNow = Date::fromUnixTime(1767225600);  // 2026-01-01T00:00:00Z

  ServiceFixture() : ServiceFixture(FakeQuorvaneService::Options{}) {}
  explicit ServiceFixture(FakeQuorvaneService::Options options) : service(std::move(options)) {}

  // A configuration for tests whose session sends nothing.
  static AppConfig offlineConfig() {
    const URL web = *URL::fromString("https://app.example.test/");
    return AppConfig{web, web, *URL::fromString("https://ref.backend.example.test/"), "anon",
                     "quorvane"};
  }

  AppConfig config() const {
    return AppConfig{service.webURL(), service.webURL(), service.backendURL(),
                     FakeQuorvaneService::Options{}.anonKey,
                     FakeQuorvaneService::Options{}.callbackScheme};
  }

  // Generous: the service's first answer waits until its servers have started their worker
  // threads, which a sanitizer build on a starved core takes tens of seconds to do.
  template <class T>
  T run(Task<T> task) {
    return runUntilDone(loop, std::move(task), std::chrono::seconds(120));
  }

  MainLoop loop;
  FakeQuorvaneService service;
  std::shared_ptr<URLSession> session = std::make_shared<CurlURLSession>();
  std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>(kNow);
};

}  // namespace quorvane::test
