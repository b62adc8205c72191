// The error the audio framework throws: a platform status code and the text a user sees. Any
// thread.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace quorvane::avfaudio {

class AVFAudioError : public std::exception {
 public:
  AVFAudioError(std::int32_t code, std::string description);

  [[nodiscard]] std::int32_t code() const noexcept { return code_; }
  [[nodiscard]] const std::string& description() const noexcept { return description_; }
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::int32_t code_;
  std::string description_;
};

}  // namespace quorvane::avfaudio
