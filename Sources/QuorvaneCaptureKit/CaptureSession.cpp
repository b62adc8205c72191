#include "QuorvaneCaptureKit/CaptureSession.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/AVFAudio/AVAudioConverter.hpp"
#include "Platform/AVFAudio/AVAudioFile.hpp"
#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"
#include "QuorvaneCaptureKit/AtomicFlag.hpp"
#include "QuorvaneCaptureKit/AtomicLevel.hpp"
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"
#include "QuorvaneCaptureKit/CaptureWriter.hpp"
#include "QuorvaneCaptureKit/ErrorBox.hpp"
#include "QuorvaneCaptureKit/LiveLevel.hpp"
#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"

namespace quorvane {

using namespace coreaudio;
using namespace avfaudio;
using TapError = ProcessTapRecorder::TapError;

namespace {

constexpr std::uint32_t kMixScratchFrames = 65536;
constexpr std::size_t kWriterStackBytes = 524288;
constexpr double kOutputSampleRate = 16000;

// Puts the mean of each frame's channels into the mix: the first stream stores it, so the mix
// needs no clearing pass, and the others add to it. Mono and stereo, what taps and microphones
// deliver, get loops the compiler vectorises; every path multiplies by a reciprocal instead of
// dividing per sample.
template <bool kAdd>
void putStreamMean(const float* samples, UInt32 channels, float* mix,
                   std::uint32_t frames) noexcept {
  const auto put = [mix](std::uint32_t i, float mean) {
    if constexpr (kAdd) {
      mix[i] += mean;
    } else {
      mix[i] = mean;
    }
  };
  if (channels == 1) {
    for (std::uint32_t i = 0; i < frames; ++i) put(i, samples[i]);
    return;
  }
  if (channels == 2) {
    for (std::uint32_t i = 0; i < frames; ++i)
      put(i, (samples[2 * std::size_t{i}] + samples[2 * std::size_t{i} + 1]) * 0.5f);
    return;
  }
  const float reciprocal = 1.0f / static_cast<float>(channels);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float* frame = samples + std::size_t{i} * channels;
    float sum = 0;
    for (UInt32 c = 0; c < channels; ++c) sum += frame[c];
    put(i, sum * reciprocal);
  }
}

}  // namespace

// Shared by the session and its IO proc. The IO thread reads paused, fills mixScratch, pushes into
// ring and raises level; the observed counters are plain relaxed stores read elsewhere.
struct CaptureSession::IOState {
  AtomicFlag paused{false};
  AtomicLevel level;
  std::unique_ptr<float[]> mixScratch;  // allocated by start, released by finishStopping
  std::shared_ptr<AudioRingBuffer> ring;
  std::atomic<int> observedBuffers{0};
  std::atomic<int> observedChannels{0};

  void ioBlock(const AudioBufferList& input) noexcept {  // IO thread only
    if (paused.value()) return;
    const MixedBlock block = mixInputStreams(input, mixScratch.get(), kMixScratchFrames);
    if (block.frames == 0) return;
    observedBuffers.store(static_cast<int>(block.buffers), std::memory_order_relaxed);
    observedChannels.store(static_cast<int>(block.streams), std::memory_order_relaxed);
    ring->writeSamples(mixScratch.get(), block.frames);
    level.raise(block.peak);
  }
};

MixedBlock mixInputStreams(const AudioBufferList& input, float* scratch,
                           std::uint32_t scratchFrames) noexcept {
  const auto channelsOf = [](const AudioBuffer& buffer) {
    return std::max<UInt32>(buffer.mNumberChannels, 1);
  };
  // In 64 bits: channels x 4 wraps a 32-bit divisor to 0 for a list claiming 2^30 channels. A
  // stream claiming more channels than any device has is not trusted for its layout: it holds no
  // frame, so the whole block is left out.
  const auto framesOf = [&](const AudioBuffer& buffer) -> std::uint64_t {
    if (buffer.mNumberChannels > kAudioChannelLimit) return 0;
    return std::uint64_t{buffer.mDataByteSize} / (std::uint64_t{channelsOf(buffer)} * 4);
  };
  std::uint64_t frames = std::numeric_limits<std::uint32_t>::max();
  bool anyData = false;
  for (UInt32 b = 0; b < input.mNumberBuffers; ++b) {
    const AudioBuffer& buffer = input.mBuffers[b];
    if (buffer.mData == nullptr) continue;
    anyData = true;
    frames = std::min(frames, framesOf(buffer));
  }
  if (!anyData || frames == 0) return {};

  MixedBlock block;
  block.buffers = input.mNumberBuffers;
  block.frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, scratchFrames));
  for (UInt32 b = 0; b < input.mNumberBuffers; ++b) {
    const AudioBuffer& buffer = input.mBuffers[b];
    if (buffer.mData == nullptr) continue;
    const auto* samples = static_cast<const float*>(buffer.mData);
    if (block.streams == 0) {
      putStreamMean<false>(samples, channelsOf(buffer), scratch, block.frames);
    } else {
      putStreamMean<true>(samples, channelsOf(buffer), scratch, block.frames);
    }
    ++block.streams;
  }
  if (block.streams > 1) {
    const float k = 1.0f / static_cast<float>(block.streams);
    for (std::uint32_t i = 0; i < block.frames; ++i) scratch[i] *= k;
  }
  block.peak = peakMagnitude(scratch, block.frames);
  return block;
}

// ---- Report

CaptureOutcome CaptureSession::Report::outcome() const {
  return CaptureOutcome::resolve(framesWritten, peakAmplitude, writeFailure);
}

bool CaptureSession::Report::isSilent() const {
  return framesWritten > 0 && !writeFailure && peakAmplitude < CaptureOutcome::silenceFloor;
}

// ---- Life cycle

CaptureSession::CaptureSession(std::filesystem::path url)
    : url_(std::move(url)),
      io_(std::make_shared<IOState>()),
      live_(std::make_shared<LiveLevel>()),
      audioSink_(std::make_shared<CaptureAudioSink>()),
      running_(std::make_shared<AtomicFlag>(false)),
      writeError_(std::make_shared<ErrorBox>()) {}

std::shared_ptr<CaptureSession> CaptureSession::create(std::filesystem::path url) {
  return std::shared_ptr<CaptureSession>(new CaptureSession(std::move(url)));
}

CaptureSession::~CaptureSession() {
  // In C++ nothing keeps a running session alive behind its owner's back, so the last owner
  // finishes it here: the device stops, the writer drains and is joined, and the tap and aggregate
  // device are destroyed.
  if (isRunning()) {
    (void)stop();
  } else {
    (void)finishStopping();
  }
}

std::vector<AudioProcessInfo> CaptureSession::defaultTargets() {
  const pid_t ownPID = ::getpid();
  std::vector<AudioProcessInfo> targets;
  for (AudioProcessInfo& info : AudioProcessProbe::all()) {
    if (info.pid && *info.pid == ownPID) continue;
    if (info.isRunningOutput != true) continue;
    targets.push_back(std::move(info));
  }
  return targets;
}

// ---- Start

void CaptureSession::start(const std::vector<AudioObjectID>& processes) {
  // A session records once: starting it again after a stop would truncate the recording it just
  // made.
  if (isRunning() || hasRecorded_) return;
  if (processes.empty()) throw TapError::noProcesses();
  const ProcessTapRecorder::Tap tap =
      ProcessTapRecorder::makeTap(processes);  // nothing to undo when it fails
  tapID_ = tap.tapID;
  try {
    buildAndStart(tap.description.uuid.uuidString());
  } catch (...) {  // a TapError, the file's error or a refused thread: clean up, then pass it on
                   // unchanged
    cleanUpFailedStart();
    throw;
  }
}

std::optional<std::string> CaptureSession::chooseMicrophone() {
  if (!includeMicrophone_) {
    fellBack_ = false;
    return std::nullopt;
  }
  std::optional<std::string> chosen = AudioInputDevices::resolve(microphoneUID_);
  if (!chosen) chosen = AudioInputDevices::defaultInputUID();
  fellBack_ = microphoneUID_.has_value() && chosen != microphoneUID_;
  return chosen;
}

void CaptureSession::buildAndStart(const std::string& tapUID) {
  const std::optional<std::string> microphone = chooseMicrophone();
  aggregateID_ = ProcessTapRecorder::makeAggregate(tapUID, microphone);
  const AudioStreamBasicDescription description = ProcessTapRecorder::streamFormat(aggregateID_);
  ProcessTapRecorder::validate(description);

  const std::optional<AVAudioFormat> tapFormat = AVAudioFormat::make(description);
  if (!tapFormat) throw TapError::unsupportedFormat("no AVAudioFormat for the tap");
  inputChannels_ = static_cast<int>(description.mChannelsPerFrame);
  micIncluded_ = includeMicrophone_ && microphone.has_value();
  const std::optional<AVAudioFormat> outputFormat =
      AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, kOutputSampleRate, 1, true);
  if (!outputFormat) throw TapError::unsupportedFormat("no 16k mono format");
  const std::optional<AVAudioFormat> mixFormat =
      AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, description.mSampleRate, 1, true);
  if (!mixFormat) throw TapError::unsupportedFormat("no mono mix format");
  converter_ = AVAudioConverter::make(*mixFormat, *outputFormat);
  if (!converter_)
    throw TapError::unsupportedFormat("cannot convert " + tapFormat->description() +
                                      " to 16k mono");

  file_ = AVAudioFile::forWriting(url_, outputFormat->settings(),
                                  AVAudioCommonFormat::pcmFormatInt16, true);
  std::error_code ignored;  // the file is created private already; a failing chmod changes nothing
  std::filesystem::permissions(
      url_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, ignored);

  io_->ring = std::make_shared<AudioRingBuffer>(static_cast<std::int64_t>(description.mSampleRate) *
                                                channels_ * 4);
  running_->set(true);
  writer_ = std::make_unique<Thread>(
      [writer = CaptureWriter{io_->ring, running_, live_, *mixFormat, *outputFormat, converter_,
                              writeError_, file_, audioSink_}] { writer.run(); });
  writer_->setStackSize(kWriterStackBytes);
  writer_->start();
  io_->mixScratch = std::make_unique<float[]>(kMixScratchFrames);  // zero-filled

  AudioDeviceIOProcID procID = 0;
  const OSStatus procStatus = AudioDeviceCreateIOProcIDWithBlock(
      procID, aggregateID_, [io = io_](const AudioBufferList& input) { io->ioBlock(input); });
  if (procStatus != 0) throw TapError::ioProc(procStatus);
  if (procID == 0) throw TapError::ioProc(0);
  procID_ = procID;
  if (const OSStatus status = AudioDeviceStart(aggregateID_, procID); status != 0)
    throw TapError::start(status);

  startedAt_ = std::chrono::steady_clock::now();
  isRunning_ = true;
  hasRecorded_ = true;
}

void CaptureSession::cleanUpFailedStart() {
  running_->set(false);  // a writer already started finds the ring empty and ends
  // A registered IO proc goes first, then the aggregate device and the tap: the owner's order.
  if (procID_) {
    (void)AudioDeviceDestroyIOProcID(aggregateID_, *procID_);
    procID_.reset();
  }
  if (aggregateID_ != 0) (void)AudioHardwareDestroyAggregateDevice(aggregateID_);
  if (tapID_ != 0) (void)AudioHardwareDestroyProcessTap(tapID_);
  tapID_ = 0;
  aggregateID_ = 0;
  // The writer is joined before the file it writes is let go and removed.
  if (writer_) {
    writer_->join();
    writer_.reset();
  }
  file_.reset();
  // Never a folder: only a file (or link) at the URL is removed, and a failure to remove it is
  // ignored.
  if (std::error_code ec;
      !std::filesystem::is_directory(std::filesystem::symlink_status(url_, ec))) {
    std::filesystem::remove(url_, ec);
  }
}

// ---- Running

void CaptureSession::setPaused(bool paused) { io_->paused.set(paused); }
bool CaptureSession::isPaused() const { return io_->paused.value(); }
float CaptureSession::liveLevel() const { return live_->value(); }
float CaptureSession::peakSoFar() const { return io_->level.value(); }
std::optional<std::string> CaptureSession::writeFailure() const { return writeError_->message(); }
int CaptureSession::observedBuffers() const {
  return io_->observedBuffers.load(std::memory_order_relaxed);
}
int CaptureSession::observedChannels() const {
  return io_->observedChannels.load(std::memory_order_relaxed);
}

// ---- Stop

bool CaptureSession::stopInput() {
  if (!isRunning()) return false;
  isRunning_ = false;
  if (procID_) {
    (void)AudioDeviceStop(aggregateID_, *procID_);  // no IO block runs after this
    (void)AudioDeviceDestroyIOProcID(aggregateID_, *procID_);
    procID_.reset();
  }
  running_->set(false);  // the writer drains what is left in the ring, then ends
  stopNeedsFinalization_ = true;
  return true;
}

CaptureSession::Report CaptureSession::finishStopping() {
  Report report;
  if (!stopNeedsFinalization_.exchange(false)) return report;
  if (writer_) {
    writer_->join();  // joining also makes the file, the ring and the peak final for this thread
    writer_.reset();
  }
  // Durable before anyone is told the recording is done; the writer synced only about once a
  // second.
  if (file_ && !writeError_->message()) {
    try {
      file_->synchronize();
    } catch (const AVFAudioError& syncFailure) {
      writeError_->set(syncFailure.description());
    }
  }
  report.framesWritten = file_ ? file_->length() : 0;
  report.droppedSamples = io_->ring ? io_->ring->droppedSamples() : 0;
  report.peakAmplitude = io_->level.value();
  report.duration =
      startedAt_
          ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *startedAt_).count()
          : 0;
  report.url = url_;
  report.writeFailure = writeError_->message();
  if (aggregateID_ != 0)
    report.teardown.aggregateStatus = AudioHardwareDestroyAggregateDevice(aggregateID_);
  if (tapID_ != 0) report.teardown.tapStatus = AudioHardwareDestroyProcessTap(tapID_);
  tapID_ = 0;
  aggregateID_ = 0;
  file_.reset();  // closes the file
  io_->ring.reset();
  io_->mixScratch.reset();
  return report;
}

CaptureSession::Report CaptureSession::stop() {
  if (!stopInput()) return {};
  return finishStopping();
}

}  // namespace quorvane
