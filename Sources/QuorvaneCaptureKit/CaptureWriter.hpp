// The capture session's writer loop: drains the ring of the mono mix, converts each chunk to 16 kHz
// 16-bit mono, appends it to the file and hands it to the live-audio callback. It holds its own
// references to what it shares with the session, never the session itself. run() belongs to the
// writer thread, the ring's only consumer and, while it runs, the only user of the converter and
// the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"

namespace quorvane {

class AtomicFlag;
class AudioRingBuffer;
class CaptureAudioSink;
class ErrorBox;
class LiveLevel;
namespace avfaudio {
class AVAudioConverter;
class AVAudioFile;
}  // namespace avfaudio

struct CaptureWriter {
  std::shared_ptr<AudioRingBuffer> ring;
  std::shared_ptr<AtomicFlag>
      running;  // the keep-going flag; cleared after the last IO block was pushed
  std::shared_ptr<LiveLevel> live;
  avfaudio::AVAudioFormat mixFormat;     // mono float at the tap's rate
  avfaudio::AVAudioFormat outputFormat;  // 16 kHz 16-bit mono
  std::shared_ptr<avfaudio::AVAudioConverter> converter;
  std::shared_ptr<ErrorBox> writeError;
  std::shared_ptr<avfaudio::AVAudioFile> file;
  std::shared_ptr<CaptureAudioSink> audioSink;
  // How often the file is made durable while recording, so a power loss loses at most about this
  // much; the session syncs once more when it finishes the stop.
  std::chrono::steady_clock::duration syncInterval = std::chrono::seconds(1);

  // Runs until the ring is drained after the running flag was seen clear, then flushes the
  // converter so the file ends with the last frame captured; or until a conversion or a write fails
  // (the failure is then in writeError).
  void run() const;

 private:
  // Each false when the loop must end.
  bool writeConverterTail(MonoChunkConverter& chunks) const;
  // Appends a converted chunk to the file and hands it to the live-audio callback.
  bool writeConverted(const MonoChunkConverter::Result& converted) const;
  bool synchronize() const;
};

}  // namespace quorvane
