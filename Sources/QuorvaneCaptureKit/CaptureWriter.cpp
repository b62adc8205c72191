#include "QuorvaneCaptureKit/CaptureWriter.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AVFAudio/AVAudioConverter.hpp"
#include "Platform/AVFAudio/AVAudioFile.hpp"
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"
#include "QuorvaneCaptureKit/AtomicFlag.hpp"
#include "QuorvaneCaptureKit/CaptureAudioSink.hpp"
#include "QuorvaneCaptureKit/ErrorBox.hpp"
#include "QuorvaneCaptureKit/LiveLevel.hpp"
#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"

namespace quorvane {

using namespace avfaudio;

namespace {

constexpr std::int64_t kChunkSamples = 8192;
constexpr auto kIdleSleep = std::chrono::microseconds(5000);
constexpr float kIdleDecay = 0.8f;

}  // namespace

// Takes what the converter held back once the input ended.
bool CaptureWriter::writeConverterTail(MonoChunkConverter& chunks) const {
  for (;;) {
    const MonoChunkConverter::Result tail = chunks.finish();
    if (!writeConverted(tail)) return false;
    if (tail.ended || tail.output == nullptr) return true;
  }
}

bool CaptureWriter::writeConverted(const MonoChunkConverter::Result& converted) const {
  if (converted.error) {
    writeError->set("convert: " + converted.error->description());
    return false;
  }
  if (!converted.output) return true;  // the chunk is lost; the recording goes on
  const AVAudioPCMBuffer& output = *converted.output;
  if (output.frameLength() == 0) return true;
  try {
    file->write(output);
  } catch (const AVFAudioError& writeFailure) {
    writeError->set(writeFailure.description());
    return false;
  }
  const std::shared_ptr<const CaptureAudioSink::Callback> callback = audioSink->current();
  if (callback && output.int16ChannelData() != nullptr) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(output.int16ChannelData()[0]);
    (*callback)(std::vector<std::uint8_t>(bytes, bytes + std::size_t{output.frameLength()} * 2));
  }
  return true;
}

bool CaptureWriter::synchronize() const {
  try {
    file->synchronize();
  } catch (const AVFAudioError& syncFailure) {
    writeError->set(syncFailure.description());
    return false;
  }
  return true;
}

void CaptureWriter::run() const {
  MonoChunkConverter chunks(converter, mixFormat, outputFormat, kChunkSamples);
  // Where a chunk goes when the converter has no input buffer: read all the same, and lost.
  std::vector<float> spare;
  bool stopSeen = false;
  auto lastSync = std::chrono::steady_clock::now();
  for (;;) {
    // Straight into the converter's input: the chunk is copied once on its way out of the ring,
    // and measured for the live level in the same pass.
    float* input = chunks.inputSamples();
    if (input == nullptr) {
      spare.resize(kChunkSamples);
      input = spare.data();
    }
    const MeasuredRead read = readMeasured(*ring, input, kChunkSamples);
    const std::int64_t n = read.count;
    if (n == 0) {
      // Leave only on an empty read that follows seeing the flag clear: the flag is cleared after
      // the IO proc's last block was pushed, so that read sees and drains it. The resampler still
      // holds the last milliseconds: without them a recording of one IO cycle would be empty.
      if (stopSeen) {
        (void)writeConverterTail(chunks);
        return;
      }
      if (!running->value()) {
        stopSeen = true;
        continue;
      }
      std::this_thread::sleep_for(kIdleSleep);
      live->set(live->value() * kIdleDecay);
      continue;
    }
    live->set(read.peak);
    const MonoChunkConverter::Result converted =
        input == spare.data() ? MonoChunkConverter::Result{} : chunks.convertInput(n);
    if (!writeConverted(converted)) return;
    // Here, never on the IO thread: a sync waits for the disk.
    if (const auto now = std::chrono::steady_clock::now(); now - lastSync >= syncInterval) {
      if (!synchronize()) return;
      lastSync = now;
    }
  }
}

}  // namespace quorvane
