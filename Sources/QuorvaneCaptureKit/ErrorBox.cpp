/*
 * Each set replaces the stored message under the lock, and message returns a copy taken under that
 * same lock.
 */
#include "QuorvaneCaptureKit/ErrorBox.hpp"

#include <utility>

namespace quorvane {

std::optional<std::string> ErrorBox::message() const {
  const std::lock_guard guard(lock_);
  return msg_;
}

void ErrorBox::set(std::string message) {
  const std::lock_guard guard(lock_);
  msg_ = std::move(message);
}

}  // namespace quorvane
