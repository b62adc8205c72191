// The microphone feed dictation holds while the user holds the key: small chunks of 16 kHz, 16-bit,
// mono PCM and a level for the pill. DedicatedEngineAudioSource is its one implementation: its own
// audio engine's input tap pushes the raw samples through a ring, and a drain thread named
// "quorvane.dictation.drain" converts them.
//
// Threads: start, stop, peak and setOnChunk on the owner's thread (dictation uses the main thread);
// the tap block runs on the engine's real-time thread; the chunk callback runs on the drain thread.
// Destroying the source stops it and joins its drain thread.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "QuorvaneCaptureKit/CaptureAudioSink.hpp"

namespace quorvane {

class AtomicFlag;
class AudioRingBuffer;
class LiveLevel;
class Thread;
namespace avfaudio {
class AVAudioConverter;
class AVAudioPCMBuffer;
class AVAudioEngine;
}  // namespace avfaudio

class DictationAudioSource {
 public:
  // One chunk: 16 kHz mono signed 16-bit little-endian samples, no header.
  using ChunkCallback = CaptureAudioSink::Callback;

  virtual ~DictationAudioSource() = default;
  // Installs or clears (an empty callback) the chunk callback; may be called at any time.
  virtual void setOnChunk(ChunkCallback callback) = 0;
  // The installed chunk callback, or null.
  [[nodiscard]] virtual std::shared_ptr<const ChunkCallback> onChunk() const = 0;
  // The current input level as an absolute sample amplitude.
  [[nodiscard]] virtual float peak() const = 0;
  // Starts the feed; throws on failure.
  virtual void start() = 0;
  // Stops the feed; never fails.
  virtual void stop() = 0;
};

class DedicatedEngineAudioSource final
    : public DictationAudioSource,
      public std::enable_shared_from_this<DedicatedEngineAudioSource> {
 public:
  // Why start failed before the engine was asked to start; equatable, with no text of its own.
  class Failure : public std::exception {
   public:
    enum class Kind { unsupportedInputFormat, noInputAvailable, converterUnavailable };

    static Failure unsupportedInputFormat(double inputSampleRate) {
      return {Kind::unsupportedInputFormat, inputSampleRate};
    }
    static Failure noInputAvailable() { return {Kind::noInputAvailable, 0}; }
    static Failure converterUnavailable() { return {Kind::converterUnavailable, 0}; }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // The input's rate for unsupportedInputFormat; 0 otherwise.
    [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
    [[nodiscard]] const char* what() const noexcept override;
    bool operator==(const Failure& other) const {
      return kind_ == other.kind_ && sampleRate_ == other.sampleRate_;
    }

   private:
    Failure(Kind kind, double sampleRate) : kind_(kind), sampleRate_(sampleRate) {}
    Kind kind_;
    double sampleRate_;
  };

  // Creates the engine, a ring of ringCapacity samples, the level at 0 and the running flag clear.
  static std::shared_ptr<DedicatedEngineAudioSource> create(std::int64_t ringCapacity);
  ~DedicatedEngineAudioSource() override;
  DedicatedEngineAudioSource(const DedicatedEngineAudioSource&) = delete;
  DedicatedEngineAudioSource& operator=(const DedicatedEngineAudioSource&) = delete;

  void setOnChunk(ChunkCallback callback) override;
  [[nodiscard]] std::shared_ptr<const ChunkCallback> onChunk() const override;
  [[nodiscard]] float peak() const override;
  // Harmless while running. Drops what an earlier start left unread and sets the level to 0.
  // Throws Failure, or the engine's own error when the engine does not start.
  void start() override;
  // Harmless while stopped. Returns once the drain thread has ended, so no chunk arrives after it.
  // Requires: not called from the chunk callback (the drain thread cannot wait for itself).
  void stop() override;

  // The tap block's copy of the first channel into the ring, for either buffer layout. Real-time
  // safe.
  static void writeFirstChannel(const avfaudio::AVAudioPCMBuffer& buffer,
                                AudioRingBuffer& ring) noexcept;

  // "<rate> Hz, <channels> ch, interleaved: yes|no" of the input, once a start got as far as the
  // converter.
  [[nodiscard]] const std::optional<std::string>& inputDescription() const {
    return inputDescription_;
  }
  [[nodiscard]] const std::optional<avfaudio::AVAudioFormat>& inputFormat() const {
    return inputFormat_;
  }
  // The drain thread of the running source; null once stopped.
  [[nodiscard]] const Thread* drainThread() const { return drain_.get(); }

 private:
  explicit DedicatedEngineAudioSource(std::int64_t ringCapacity);
  void startDrain(const avfaudio::AVAudioFormat& monoIn, const avfaudio::AVAudioFormat& out,
                  std::shared_ptr<avfaudio::AVAudioConverter> converter);
  void joinPreviousDrain();

  const std::shared_ptr<CaptureAudioSink> onChunk_;
  const std::unique_ptr<avfaudio::AVAudioEngine> engine_;
  const std::shared_ptr<AudioRingBuffer> ring_;
  const std::shared_ptr<LiveLevel> level_;
  const std::shared_ptr<AtomicFlag> running_;
  std::unique_ptr<Thread> drain_;
  std::optional<avfaudio::AVAudioFormat> inputFormat_;
  std::optional<std::string> inputDescription_;
};

}  // namespace quorvane
