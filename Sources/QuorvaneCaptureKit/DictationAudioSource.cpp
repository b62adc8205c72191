#include "QuorvaneCaptureKit/DictationAudioSource.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/AVFAudio/AVAudioConverter.hpp"
#include "Platform/AVFAudio/AVAudioEngine.hpp"
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"
#include "QuorvaneCaptureKit/AtomicFlag.hpp"
#include "QuorvaneCaptureKit/LiveLevel.hpp"
#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"

namespace quorvane {

using namespace avfaudio;

namespace {

constexpr AVAudioNodeBus kInputBus = 0;
constexpr AVAudioFrameCount kTapBufferFrames = 4096;
constexpr std::int64_t kDrainReadSamples = 2048;
constexpr auto kDrainIdleSleep = std::chrono::milliseconds(10);
constexpr int kUserInitiated = 25;

// What the drain thread holds: the shared cells and the formats strongly, the source only as a
// token that says whether it still exists (chunks of a released source are converted but not
// delivered).
struct Drain {
  std::shared_ptr<AudioRingBuffer> ring;
  std::shared_ptr<AtomicFlag> running;
  std::shared_ptr<LiveLevel> level;
  std::shared_ptr<CaptureAudioSink> onChunk;
  std::weak_ptr<const void> source;
  AVAudioFormat monoIn;
  AVAudioFormat out;
  std::shared_ptr<AVAudioConverter> converter;

  void convertAndDeliver(MonoChunkConverter& chunks, const float* samples,
                         std::int64_t count) const {
    const MonoChunkConverter::Result converted = chunks.convert(samples, count);
    if (!converted.output || converted.error) return;  // the chunk is dropped silently
    const AVAudioPCMBuffer& output = *converted.output;
    if (output.frameLength() == 0 || output.int16ChannelData() == nullptr) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(output.int16ChannelData()[0]);
    std::vector<std::uint8_t> chunk(bytes, bytes + std::size_t{output.frameLength()} * 2);
    if (source.expired()) return;
    if (const auto callback = onChunk->current()) (*callback)(std::move(chunk));
  }

  void run() const {
    if (!running->value()) return;
    std::vector<float> scratch(kDrainReadSamples);
    MonoChunkConverter chunks(converter, monoIn, out, kDrainReadSamples);
    do {
      const MeasuredRead read = readMeasured(*ring, scratch.data(), kDrainReadSamples);
      if (read.count == 0) {
        std::this_thread::sleep_for(kDrainIdleSleep);
        continue;
      }
      level->set(read.peak);
      convertAndDeliver(chunks, scratch.data(), read.count);
    } while (running->value());
  }
};

}  // namespace

const char* DedicatedEngineAudioSource::Failure::what() const noexcept {
  switch (kind_) {
    case Kind::unsupportedInputFormat:
      return "unsupportedInputFormat";
    case Kind::noInputAvailable:
      return "noInputAvailable";
    case Kind::converterUnavailable:
      return "converterUnavailable";
  }
  return "";
}

DedicatedEngineAudioSource::DedicatedEngineAudioSource(std::int64_t ringCapacity)
    : onChunk_(std::make_shared<CaptureAudioSink>()),
      engine_(std::make_unique<AVAudioEngine>()),
      ring_(std::make_shared<AudioRingBuffer>(ringCapacity)),
      level_(std::make_shared<LiveLevel>()),
      running_(std::make_shared<AtomicFlag>(false)) {}

std::shared_ptr<DedicatedEngineAudioSource> DedicatedEngineAudioSource::create(
    std::int64_t ringCapacity) {
  return std::shared_ptr<DedicatedEngineAudioSource>(new DedicatedEngineAudioSource(ringCapacity));
}

DedicatedEngineAudioSource::~DedicatedEngineAudioSource() {
  // The owner is asked to stop first; stopping here as well keeps a forgotten stop from leaving the
  // engine's tap writing into a ring that is going away, and no thread outlives the source.
  stop();
  joinPreviousDrain();
}

void DedicatedEngineAudioSource::setOnChunk(ChunkCallback callback) {
  onChunk_->set(std::move(callback));
}

std::shared_ptr<const DictationAudioSource::ChunkCallback> DedicatedEngineAudioSource::onChunk()
    const {
  return onChunk_->current();
}

float DedicatedEngineAudioSource::peak() const { return level_->value(); }

void DedicatedEngineAudioSource::start() {
  if (running_->value()) return;

  AVAudioInputNode& input = engine_->inputNode();
  const AVAudioFormat format = input.inputFormat(kInputBus);
  if (format.channelCount() == 0 || !(format.sampleRate() > 0)) throw Failure::noInputAvailable();
  inputFormat_ = format;
  const std::optional<AVAudioFormat> out =
      AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true);
  if (!out) throw Failure::unsupportedInputFormat(format.sampleRate());
  const std::optional<AVAudioFormat> monoIn =
      AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, format.sampleRate(), 1, false);
  if (!monoIn) throw Failure::converterUnavailable();
  std::shared_ptr<AVAudioConverter> converter = AVAudioConverter::make(*monoIn, *out);
  if (!converter) throw Failure::converterUnavailable();
  char description[96];
  std::snprintf(description, sizeof description, "%.0f Hz, %u ch, interleaved: %s",
                format.sampleRate(), format.channelCount(), format.isInterleaved() ? "yes" : "no");
  inputDescription_ = description;

  // The ring has one reader: a drain thread left by an earlier start must be gone before this one
  // starts. What the previous hold left unread belongs to that hold, not to this one, and the
  // level starts from silence rather than from the previous hold's last block.
  joinPreviousDrain();
  ring_->discardUnread();
  level_->set(0);
  running_->set(true);
  input.installTap(kInputBus, kTapBufferFrames, format,
                   [ring = ring_, running = running_](const AVAudioPCMBuffer& buffer) {
                     if (running->value()) writeFirstChannel(buffer, *ring);
                   });
  try {
    engine_->prepare();
    engine_->start();
  } catch (...) {  // the engine's own error, passed on after undoing the tap
    running_->set(false);
    input.removeTap(kInputBus);
    throw;
  }
  startDrain(*monoIn, *out, std::move(converter));
}

void DedicatedEngineAudioSource::startDrain(const AVAudioFormat& monoIn, const AVAudioFormat& out,
                                            std::shared_ptr<AVAudioConverter> converter) {
  drain_ =
      std::make_unique<Thread>([drain = Drain{ring_, running_, level_, onChunk_, weak_from_this(),
                                              monoIn, out, std::move(converter)}] { drain.run(); });
  drain_->setName("quorvane.dictation.drain");
  drain_->setQualityOfService(kUserInitiated);
  drain_->start();
}

void DedicatedEngineAudioSource::stop() {
  if (!running_->value()) return;
  running_->set(false);
  engine_->inputNode().removeTap(kInputBus);
  engine_->stop();
  // The drain thread ends after at most one more chunk or one idle sleep. Waiting for it here means
  // no chunk reaches the callback once stop returns: the caller commits the take right after.
  joinPreviousDrain();
}

void DedicatedEngineAudioSource::writeFirstChannel(const AVAudioPCMBuffer& buffer,
                                                   AudioRingBuffer& ring) noexcept {
  const float* const* channels = buffer.floatChannelData();
  if (channels == nullptr) return;
  const std::int64_t frames = buffer.frameLength();
  const std::size_t stride = buffer.stride();
  if (stride == 1) {
    ring.writeSamples(channels[0], frames);
    return;
  }
  // Interleaved: the one pointer holds every channel's sample of a frame side by side.
  std::array<float, 256> block;
  for (std::int64_t done = 0; done < frames;) {
    const std::int64_t n = std::min<std::int64_t>(block.size(), frames - done);
    for (std::int64_t i = 0; i < n; ++i)
      block[static_cast<std::size_t>(i)] = channels[0][static_cast<std::size_t>(done + i) * stride];
    ring.writeSamples(block.data(), n);
    done += n;
  }
}

void DedicatedEngineAudioSource::joinPreviousDrain() {
  if (!drain_) return;
  drain_->join();
  drain_.reset();
}

}  // namespace quorvane
