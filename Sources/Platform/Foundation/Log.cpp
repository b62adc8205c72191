#include "Platform/Foundation/Log.hpp"

#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace quorvane {
namespace {

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Log::Capture*>& captures() {  // guarded by logMutex()
  static std::vector<Log::Capture*> all;
  return all;
}

}  // namespace

void Log::write(std::string_view message) {
  std::string line;
  line.reserve(kPrefix.size() + message.size());
  line.append(kPrefix);
  // Messages carry texts from files and the network: a line break or NUL in them must not end the
  // line early or forge a second one.
  for (const char c : message) {
    switch (c) {
      case '\n':
        line.append("\\n");
        break;
      case '\r':
        line.append("\\r");
        break;
      case '\0':
        line.append("\\0");
        break;
      default:
        line.push_back(c);
    }
  }

  std::lock_guard lock(logMutex());
  std::fprintf(stderr, "%s\n", line.c_str());
  // syslog(3) quietly does nothing where no syslog socket exists.
  ::syslog(LOG_INFO, "%s", line.c_str());
  for (Capture* capture : captures()) capture->lines_.push_back(line);
}

Log::Capture::Capture() {
  std::lock_guard lock(logMutex());
  captures().push_back(this);
}

Log::Capture::~Capture() {
  std::lock_guard lock(logMutex());
  auto& all = captures();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::vector<std::string> Log::Capture::lines() const {
  std::lock_guard lock(logMutex());
  return lines_;
}

bool Log::Capture::contains(std::string_view fragment) const {
  std::lock_guard lock(logMutex());
  return std::any_of(lines_.begin(), lines_.end(), [fragment](const std::string& line) {
    return line.find(fragment) != std::string::npos;
  });
}

}  // namespace quorvane
