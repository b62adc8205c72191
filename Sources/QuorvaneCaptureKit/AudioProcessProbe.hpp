// The audio system's process objects (every process known to it) with their process id, bundle
// identifier and whether each is using audio input or output now; the capture session picks the
// processes to tap from this list. Synchronous property reads on the calling thread; no state.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreAudio/CoreAudioTypes.hpp"

namespace quorvane {

struct AudioProcessInfo {
  coreaudio::AudioObjectID objectID = 0;
  std::optional<std::int32_t> pid;      // absent when the read fails
  std::optional<std::string> bundleID;  // absent when the read fails or yields no string
  std::optional<bool> isRunningInput;   // absent when the read fails
  std::optional<bool> isRunningOutput;  // absent when the read fails

  [[nodiscard]] bool definitelyHoldsMicrophone() const { return isRunningInput == true; }
  [[nodiscard]] bool inputStateUnknown() const { return !isRunningInput.has_value(); }
  bool operator==(const AudioProcessInfo&) const = default;
};

// A read of the process list that failed: the status and what was being read.
class ProbeError : public std::exception {
 public:
  static ProbeError osStatus(coreaudio::OSStatus status, std::string what);

  [[nodiscard]] coreaudio::OSStatus status() const noexcept { return status_; }
  [[nodiscard]] const std::string& whatWasRead() const noexcept { return what_; }
  // what + " failed: OSStatus " + status + " ('" + the status's four bytes, "." for unprintable
  // ones + "')"
  [[nodiscard]] const std::string& description() const noexcept { return description_; }
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

 private:
  ProbeError(coreaudio::OSStatus status, std::string what);

  coreaudio::OSStatus status_;
  std::string what_;
  std::string description_;
};

class AudioProcessProbe {
 public:
  AudioProcessProbe() = delete;

  // Throws ProbeError when the list's size or the list cannot be read.
  static std::vector<coreaudio::AudioObjectID> processObjectIDs();
  // Never fails: each of the four reads that fails leaves its field absent.
  static AudioProcessInfo info(coreaudio::AudioObjectID objectID);
  // Every process object in the system's order. Throws ProbeError.
  static std::vector<AudioProcessInfo> all();
};

}  // namespace quorvane
