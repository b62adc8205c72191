// A consuming thread's failure message, guarded by its own mutex: written by that thread when it
// fails, read by the thread that finishes the stop. Never touched by real-time code.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace quorvane {

class ErrorBox {
 public:
  ErrorBox() = default;
  ErrorBox(const ErrorBox&) = delete;
  ErrorBox& operator=(const ErrorBox&) = delete;

  [[nodiscard]] std::optional<std::string> message() const;
  void set(std::string message);

 private:
  mutable std::mutex lock_;
  std::optional<std::string> msg_;  // guarded by lock_
};

}  // namespace quorvane
