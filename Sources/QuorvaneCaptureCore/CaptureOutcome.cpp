/*
 * Decides a finished recording's verdict from three measurements and maps each kind to the words
 * the user sees; only the clean kind has no refusal text.
 */
#include "QuorvaneCaptureCore/CaptureOutcome.hpp"

namespace quorvane {

CaptureOutcome CaptureOutcome::resolve(std::int64_t framesWritten, float peakAmplitude,
                                       const std::optional<std::string>& writeFailure) {
  // The order sets precedence: 0 frames with the failure text "disk full" is writerFailed, not
  // noFrames, and 480 frames with a peak of 0.00005 is silent.
  if (writeFailure) return writerFailed(*writeFailure);
  if (framesWritten < 1) return noFrames();
  if (peakAmplitude < silenceFloor) return silent();
  return clean();
}

std::string_view CaptureOutcome::title() const {
  switch (kind_) {
    case Kind::clean:
      return "Recording finished";
    case Kind::noFrames:
      return "Nothing was recorded";
    case Kind::silent:
      return "Recorded, but silent";
    case Kind::writerFailed:
      return "The recording was cut short";
  }
  return {};
}

std::optional<std::string> CaptureOutcome::refusal() const {
  switch (kind_) {
    case Kind::clean:
      return std::nullopt;
    case Kind::noFrames:
      return "The capture produced no audio at all.";
    case Kind::silent:
      return "Frames were written and nothing audible was captured, so this was not uploaded.";
    case Kind::writerFailed:
      // The writer's text follows a blank line, so an empty reason leaves the message ending in
      // that blank line.
      return "Writing the audio failed partway through, so this capture is "
             "incomplete and was not uploaded.\n\n" +
             reason_;
  }
  return std::nullopt;
}

}  // namespace quorvane
