// Faults tests inject into the audio framework for as long as a ScopedAVFAudioFaults lives:
// formats, buffers and converters it refuses to make, conversion and write errors, file creation
// failures, failed syncs. The framework reads them off real-time threads only. Scopes do not nest;
// counters restart with each scope.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/AVFAudio/AVAudioFormat.hpp"

namespace quorvane::avfaudio {

struct AVFAudioFaults {
  // AVAudioFormat::make (both forms) answers none when this says so.
  std::function<bool(AVAudioCommonFormat, double sampleRate, AVAudioChannelCount, bool interleaved)>
      refuseFormat;
  bool refuseConverter = false;
  // AVAudioPCMBuffer::make answers nullptr on its n-th call in the scope (1 = the first).
  std::optional<int> failBufferOnCall;
  // AVAudioConverter::convert fails with this description on its n-th call in the scope.
  std::optional<int> failConvertOnCall;
  std::string convertErrorDescription = "conversion failed";
  // AVAudioFile::write fails once a file would hold more than this many frames (what fits is
  // written).
  std::optional<std::int64_t> failWriteAfterFrames;
  std::string writeErrorDescription = "write failed";
  // AVAudioFile::forWriting fails with this description.
  std::optional<std::string> failFileCreation;
  // AVAudioFile::synchronize fails with this description.
  std::optional<std::string> failSync;
};

class ScopedAVFAudioFaults {
 public:
  explicit ScopedAVFAudioFaults(AVFAudioFaults faults);
  ~ScopedAVFAudioFaults();
  ScopedAVFAudioFaults(const ScopedAVFAudioFaults&) = delete;
  ScopedAVFAudioFaults& operator=(const ScopedAVFAudioFaults&) = delete;
};

// The framework's side: each asks the faults in force (none outside a scope) and counts the call.
namespace faults {
bool refuseFormat(AVAudioCommonFormat commonFormat, double sampleRate, AVAudioChannelCount channels,
                  bool interleaved);
bool refuseConverter();
bool failBufferNow();
std::optional<std::string> failConvertNow();
// The frames a file may hold before writes fail (no limit: the largest count).
struct WriteLimit {
  std::int64_t frames = 0;
  std::string description;
};
WriteLimit writeLimit();
std::optional<std::string> failFileCreation();
std::optional<std::string> failSync();
}  // namespace faults

}  // namespace quorvane::avfaudio
