#include "QuorvaneApp/Terminal/TerminalLineReader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {
namespace {

constexpr int kPollMilliseconds = 100;

}  // namespace

TerminalLineReader::TerminalLineReader(MainLoop& loop, int fd,
                                       std::function<void(std::string)> onLine,
                                       std::function<void()> onEnd)
    : loop_(loop), fd_(fd), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)), thread_([this] {
        readLines();
      }) {
  thread_.setName("quorvane.terminal");
}

TerminalLineReader::~TerminalLineReader() {
  stopping_.store(true, std::memory_order_relaxed);
  thread_.join();
}

void TerminalLineReader::start() { thread_.start(); }

void TerminalLineReader::readLines() {
  std::string pending;
  char buffer[4096];
  while (!stopping_.load(std::memory_order_relaxed)) {
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollMilliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t got = ready < 0 ? -1 : ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      loop_.post([onLine = onLine_, line = pending.substr(0, end)] { onLine(line); });
      pending.erase(0, end + 1);
    }
  }
  if (stopping_.load(std::memory_order_relaxed)) return;
  if (!pending.empty()) loop_.post([onLine = onLine_, line = pending] { onLine(line); });
  loop_.post(onEnd_);
}

}  // namespace quorvane
