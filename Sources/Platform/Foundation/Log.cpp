#include "Platform/Foundation/Log.hpp"

#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "Platform/Foundation/Text.hpp"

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
  // Messages carry texts from files and the network: a line break must not end the line early or
  // forge a second one, and no other control character may reach the terminal reading standard
  // error, which would obey it.
  const std::string line = std::string(kPrefix) + Text::escapingControlCharacters(message);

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
