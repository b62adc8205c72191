// The owner of one open file descriptor: closes it when destroyed. Move-only. `close()` closes it
// now and reports whether the system accepted the close, for writers that must see a late error.
#pragma once

#include <utility>

namespace quorvane {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor; false (errno set) when the close failed.
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace quorvane
