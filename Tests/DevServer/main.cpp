// quorvane-dev-server: the loopback service with a generated account, on the ports the default
// build's Info.plist names (the web application on 3000, the backend on 54321), so the application
// runs against it with no override. Prints each request on one line; stops on SIGINT or SIGTERM.
#include "DevServer/DevelopmentData.hpp"
#include "FakeService/FakeQuorvaneService.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int kWebPort = 3000;
constexpr int kBackendPort = 54321;

void printRequest(const quorvane::test::RecordedRequest& request) {
  const std::string line = std::string("[dev-server] ") +
                           (request.toBackend ? "backend " : "web ") + request.method + " " +
                           request.target + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  // Blocked before the server threads start, so they inherit the mask and only sigwait sees these.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  quorvane::test::FakeQuorvaneService::Options options;
  options.anonKey = QUORVANE_DEV_ANON_KEY;
  options.callbackScheme = QUORVANE_DEV_CALLBACK_SCHEME;
  options.webPort = kWebPort;
  options.backendPort = kBackendPort;
  options.onRequest = printRequest;
  try {
    quorvane::test::FakeQuorvaneService service(options);
    quorvane::test::DevelopmentData::install(service, quorvane::Date::now());
    std::printf("[dev-server] web %s backend %s\n", service.webURL().absoluteString().c_str(),
                service.backendURL().absoluteString().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[dev-server] %s\n", error.what());
    return 1;
  }
  return 0;
}
