// The verdict on a finished native recording: whether it is uploaded, and the title and explanation
// the user sees when it is not. A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

class CaptureOutcome {
 public:
  enum class Kind {
    clean,         // frames were written, the peak reached the silence floor, writing never failed
    noFrames,      // not a single frame was written
    silent,        // frames were written but the peak stayed below the silence floor
    writerFailed,  // writing the audio file failed; reason() is the writer's failure text
  };

  // Full scale is 1.0.
  static constexpr float silenceFloor = 0.0001f;

  static CaptureOutcome clean() { return CaptureOutcome(Kind::clean, {}); }
  static CaptureOutcome noFrames() { return CaptureOutcome(Kind::noFrames, {}); }
  static CaptureOutcome silent() { return CaptureOutcome(Kind::silent, {}); }
  static CaptureOutcome writerFailed(std::string reason) {
    return CaptureOutcome(Kind::writerFailed, std::move(reason));
  }

  // A failure text (even an empty one) wins, then a frame count below 1, then a peak strictly below
  // the floor. A NaN peak is not below the floor.
  static CaptureOutcome resolve(std::int64_t framesWritten, float peakAmplitude,
                                const std::optional<std::string>& writeFailure);

  Kind kind() const { return kind_; }
  // The writer's failure text; empty for the other kinds.
  const std::string& reason() const { return reason_; }

  bool isUploadable() const { return kind_ == Kind::clean; }
  std::string_view title() const;
  // Absent for a clean recording.
  std::optional<std::string> refusal() const;

  bool operator==(const CaptureOutcome&) const = default;

 private:
  CaptureOutcome(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

  Kind kind_;
  std::string reason_;
};

}  // namespace quorvane
