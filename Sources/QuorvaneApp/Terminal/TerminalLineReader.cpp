#include "QuorvaneApp/Terminal/TerminalLineReader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {
namespace {

constexpr int kPollMilliseconds = 100;

// A line typed on a terminal of another system, or saved by an editor there, ends in CR LF.
std::string withoutCarriageReturn(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

TerminalLineReader::TerminalLineReader(MainLoop& loop, int fd, std::function<void()> onAvailable,
                                       std::string carried)
    : loop_(loop),
      fd_(fd),
      onAvailable_(std::move(onAvailable)),
      pending_(std::move(carried)),
      thread_([this] { readLines(); }) {
  thread_.setName("quorvane.terminal");
  splitPending();
}

TerminalLineReader::~TerminalLineReader() { stop(); }

void TerminalLineReader::start() {
  thread_.start();
  std::lock_guard lock(mutex_);
  if (!lines_.empty()) loop_.post(onAvailable_);
}

std::optional<std::string> TerminalLineReader::takeLine() {
  std::lock_guard lock(mutex_);
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

bool TerminalLineReader::ended() const {
  std::lock_guard lock(mutex_);
  return endOfInput_ && lines_.empty();
}

std::string TerminalLineReader::stop() {
  stopping_.store(true, std::memory_order_relaxed);
  thread_.join();
  std::lock_guard lock(mutex_);
  std::string unread;
  for (const std::string& line : lines_) unread += line + "\n";
  lines_.clear();
  unread += pending_;
  pending_.clear();
  return unread;
}

void TerminalLineReader::splitPending() {
  for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    lines_.push_back(withoutCarriageReturn(pending_.substr(0, end)));
    pending_.erase(0, end + 1);
  }
}

void TerminalLineReader::readLines() {
  char buffer[4096];
  while (!stopping_.load(std::memory_order_relaxed)) {
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollMilliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t got = ready < 0 ? -1 : ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    if (got <= 0) {
      // A last line without its line feed still counts.
      if (!pending_.empty()) lines_.push_back(withoutCarriageReturn(std::move(pending_)));
      pending_.clear();
      endOfInput_ = true;
      loop_.post(onAvailable_);
      return;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    const std::size_t before = lines_.size();
    splitPending();
    if (lines_.size() > before) loop_.post(onAvailable_);
  }
}

}  // namespace quorvane
