// The capture library's access to system audio: a private process tap that mixes the output of
// given processes down to stereo, a private aggregate device whose input streams deliver the tapped
// audio (and optionally a microphone), the check of its stream format, and one error type whose
// description is the text a user sees. Every object it creates is handed to the caller, who
// destroys it (IO proc, aggregate device, tap, in that order; an id of 0 is never destroyed).
//
// probe and record are the component's own diagnostic path: they build, use and destroy everything
// themselves. record blocks its caller for the whole recording and runs an IO proc, a writer thread
// and a SIGINT handler around it; only one record may run in a process at a time.
//
// Static operations only; every one may run on any thread. Failures throw TapError unless stated.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreAudio/CATapDescription.hpp"
#include "Platform/CoreAudio/CoreAudioTypes.hpp"

namespace quorvane {

class ProcessTapRecorder {
 public:
  ProcessTapRecorder() = delete;

  // The longest recording record accepts, in seconds.
  static constexpr double maxSeconds = 1800.0;

  class TapError : public std::exception {
   public:
    enum class Kind {
      createTap,
      createAggregate,
      noFormat,
      ioProc,
      start,
      unsupportedFormat,
      writeFailed,
      badDuration,
      noProcesses
    };

    static TapError createTap(coreaudio::OSStatus status);
    static TapError createAggregate(coreaudio::OSStatus status);
    static TapError noFormat(coreaudio::OSStatus status);
    static TapError ioProc(coreaudio::OSStatus status);
    static TapError start(coreaudio::OSStatus status);
    static TapError unsupportedFormat(std::string text);
    static TapError writeFailed(std::string text);
    static TapError badDuration(double seconds);
    static TapError noProcesses();

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // The status of the five status cases; 0 otherwise.
    [[nodiscard]] coreaudio::OSStatus status() const noexcept { return status_; }
    // The text of unsupportedFormat and writeFailed; empty otherwise.
    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    // The refused duration of badDuration; 0 otherwise.
    [[nodiscard]] double seconds() const noexcept { return seconds_; }
    [[nodiscard]] const std::string& description() const noexcept { return description_; }
    [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

   private:
    TapError(Kind kind, coreaudio::OSStatus status, std::string text, double seconds);

    Kind kind_;
    coreaudio::OSStatus status_;
    std::string text_;
    double seconds_;
    std::string description_;
  };

  // The statuses of destroying the aggregate device and the tap; absent when there was nothing to
  // destroy.
  struct TeardownReport {
    std::optional<coreaudio::OSStatus> aggregateStatus;
    std::optional<coreaudio::OSStatus> tapStatus;

    [[nodiscard]] bool clean() const {
      return aggregateStatus.value_or(0) == 0 && tapStatus.value_or(0) == 0;
    }
    bool operator==(const TeardownReport&) const = default;
  };

  struct RecordReport {
    float peakAmplitude = 0;          // highest absolute sample value the IO proc saw
    std::int64_t framesWritten = 0;   // the file's length in frames when the recording ended
    std::int64_t droppedSamples = 0;  // samples the full ring refused
    bool interrupted = false;  // an interrupt signal ended the recording before its time ran out
    TeardownReport teardown;

    bool operator==(const RecordReport&) const = default;
  };

  // Taken while both objects still existed.
  struct TapDescriptionResult {
    coreaudio::AudioObjectID tapID = 0;
    coreaudio::AudioObjectID aggregateID = 0;
    double sampleRate = 0;
    coreaudio::UInt32 channels = 0;

    bool operator==(const TapDescriptionResult&) const = default;
  };

  // A created tap and its description; the tap's UID is description.uuid in upper-case text.
  struct Tap {
    coreaudio::AudioObjectID tapID = 0;
    coreaudio::CATapDescription description;
  };

  // A private, unmuted stereo-mixdown tap over exactly these process objects. Does not refuse an
  // empty list.
  static Tap makeTap(const std::vector<coreaudio::AudioObjectID>& processes);
  // A private aggregate device over the tap, with the input device as sub-device when a UID is
  // given.
  static coreaudio::AudioObjectID makeAggregate(const std::string& tapUID,
                                                const std::optional<std::string>& includeInputUID);
  // The device's input stream description; TapError::noFormat on any non-zero status.
  static coreaudio::AudioStreamBasicDescription streamFormat(coreaudio::AudioObjectID deviceID);
  // Refuses what the writers cannot take: TapError::unsupportedFormat.
  static void validate(const coreaudio::AudioStreamBasicDescription& description);

  // Builds a tap and an aggregate device, reads the format and destroys both again.
  static TapDescriptionResult probe(const std::vector<coreaudio::AudioObjectID>& processes);
  // Records the tapped audio in its own format into the file at url for `seconds` (0 < seconds <=
  // maxSeconds), or until SIGINT arrives. Throws TapError, or the audio file's error when the file
  // cannot be created.
  static RecordReport record(const std::vector<coreaudio::AudioObjectID>& processes, double seconds,
                             const std::filesystem::path& url);
};

}  // namespace quorvane
