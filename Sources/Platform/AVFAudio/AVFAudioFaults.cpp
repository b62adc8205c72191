/*
 * Holds the current test scope's faults in one process-wide, mutex-guarded record, together with
 * call counters for buffers and conversions. A scope's constructor installs its faults and zeroes
 * the counters, and its destructor clears the faults. The faults:: queries read that record and
 * answer "no fault" when none is installed.
 */
#include "Platform/AVFAudio/AVFAudioFaults.hpp"

#include <limits>
#include <mutex>

namespace quorvane::avfaudio {

namespace {

struct ActiveFaults {
  std::mutex mutex;
  std::optional<AVFAudioFaults> faults;  // guarded by mutex
  int bufferCalls = 0;                   // guarded by mutex
  int convertCalls = 0;                  // guarded by mutex
};

ActiveFaults& active() {
  static ActiveFaults instance;
  return instance;
}

}  // namespace

ScopedAVFAudioFaults::ScopedAVFAudioFaults(AVFAudioFaults faults) {
  ActiveFaults& state = active();
  std::lock_guard lock(state.mutex);
  state.faults = std::move(faults);
  state.bufferCalls = 0;
  state.convertCalls = 0;
}

ScopedAVFAudioFaults::~ScopedAVFAudioFaults() {
  ActiveFaults& state = active();
  std::lock_guard lock(state.mutex);
  // The counters are left as they are; the next scope zeroes them.
  state.faults.reset();
}

namespace faults {

bool refuseFormat(AVAudioCommonFormat commonFormat, double sampleRate, AVAudioChannelCount channels,
                  bool interleaved) {
  ActiveFaults& state = active();
  std::lock_guard lock(state.mutex);
  // The test's callback runs with the mutex held, so it must not call any faults:: function
  // itself.
  return state.faults && state.faults->refuseFormat &&
         state.faults->refuseFormat(commonFormat, sampleRate, channels, interleaved);
}

bool refuseConverter() {
  ActiveFaults& state = active();
  std::lock_guard lock(state.mutex);
  return state.faults && state.faults->refuseConverter;
}

bool failBufferNow() {
  ActiveFaults& state = active();
  std::lock_guard lock(state.mutex);
  // Calls outside a scope are not counted.
  if (!state.faults) return false;
  ++state.bufferCalls;
  // Only the exact n-th call fails, and later calls pass again. An unset failBufferOnCall never
  // equals a count, so it never fails.
  return state.faults->failBufferOnCall == state.bufferCalls;
}

std::optional<std::string> failConvertNow() {
  ActiveFaults& state = active();
  std::lock_guard lock(state.mutex);
  if (!state.faults) return std::nullopt;
  ++state.convertCalls;
  if (state.faults->failConvertOnCall != state.convertCalls) return std::nullopt;
  return state.faults->convertErrorDescription;
}

WriteLimit writeLimit() {
  ActiveFaults& state = active();
  std::lock_guard lock(state.mutex);
  if (!state.faults || !state.faults->failWriteAfterFrames)
    return {std::numeric_limits<std::int64_t>::max(), {}};
  return WriteLimit{*state.faults->failWriteAfterFrames, state.faults->writeErrorDescription};
}

std::optional<std::string> failFileCreation() {
  ActiveFaults& state = active();
  std::lock_guard lock(state.mutex);
  return state.faults ? state.faults->failFileCreation : std::nullopt;
}

std::optional<std::string> failSync() {
  ActiveFaults& state = active();
  std::lock_guard lock(state.mutex);
  return state.faults ? state.faults->failSync : std::nullopt;
}

}  // namespace faults
}  // namespace quorvane::avfaudio
