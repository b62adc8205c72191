#include "Platform/Foundation/UniqueFd.hpp"

#include <unistd.h>

namespace quorvane {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() { close(); }

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  return ::close(std::exchange(fd_, -1)) == 0;
}

}  // namespace quorvane
