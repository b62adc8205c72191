/*
 * Records or probes the audio of chosen processes through a process tap in a private aggregate
 * device. probe builds both, reads the stream format and destroys them; record also writes the
 * interleaved float samples to a file until a duration passes or SIGINT arrives. During record the
 * device's IO proc pushes each buffer into a shared ring and raises a shared peak, while a writer
 * thread drains the ring into the file until a shared flag is cleared. Full teardown keeps one
 * order: stop the device, clear the flag, join the writer, destroy the IO proc, then the aggregate
 * device and the tap.
 */
#include "QuorvaneCaptureKit/ProcessTapRecorder.hpp"

#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/AVFAudio/AVAudioFile.hpp"
#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/CoreAudio/AudioHardware.hpp"
#include "Platform/CoreAudio/CFDictionary.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"
#include "QuorvaneCaptureKit/AtomicFlag.hpp"
#include "QuorvaneCaptureKit/AtomicLevel.hpp"
#include "QuorvaneCaptureKit/ErrorBox.hpp"
#include "QuorvaneCaptureKit/HardwareProperties.hpp"
#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"

namespace quorvane {

using namespace coreaudio;
using TapError = ProcessTapRecorder::TapError;

namespace {

// Stack size given to the writer thread before it starts: 0x80000 bytes, 512 KiB.
constexpr std::size_t kWriterStackBytes = 0x80000;
// The writer's read size in samples, raised to the channel count when that is larger, so scratch
// always holds at least one whole frame.
constexpr std::int64_t kWriterChunkSamples = 8192;
// The writer's pause after an empty read while recording still runs, so it does not spin on an
// empty ring.
constexpr auto kWriterIdleSleep = std::chrono::microseconds(5000);

// The platform's shortest description of a double that reads back as the same value: decimal with
// ".0" on whole numbers ("1800.0", "0.0001"), exponential for tiny or huge magnitudes ("1e-05",
// "1.5e+20").
std::string doubleDescription(double value) {
  // NaN, the infinities and both zeros are spelled out first, since the digit handling below needs
  // a nonzero finite value.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  // Scientific format with no precision gives the shortest digits that read back as the same
  // double, e.g. 1800 gives "1.8e+03".
  const char* end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string_view scientific(buffer,
                                    static_cast<std::size_t>(end - buffer));  // [-]D[.DDD]e(+|-)XX
  const bool negative = scientific.front() == '-';
  const std::size_t e = scientific.find('e');
  std::string digits;
  // Collects the significant digits without sign or point: "1.8e+03" gives "18".
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (scientific[i] != '.') digits += scientific[i];
  }
  const std::string_view exponentText = scientific.substr(e + 1);  // value = D.DDD x 10^exponent
  int exponent = 0;
  // from_chars for integers does not take a leading '+', so it is skipped: "+03" reads as 3, "-05"
  // as -5.
  std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);
  std::string out = negative ? "-" : "";
  // exponent + 1 < -3 means exponent <= -5: 1e-05 (exponent -5) goes exponential, 0.0001 (exponent
  // -4) stays decimal; magnitudes above 2^53 go exponential too.
  if (exponent + 1 < -3 || std::fabs(value) > 9007199254740992.0) {  // 2^53
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char suffix[16];
    // An explicit sign and at least two exponent digits: exponent -5 gives "e-05", 20 gives
    // "e+20".
    std::snprintf(suffix, sizeof suffix, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + suffix;
  }
  // Zeros between the point and the digits: 0.0001 has exponent -4 and digits "1", giving "0." +
  // "000" + "1".
  if (exponent < 0)
    return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  // Digits before the point: 1800 has exponent 3, so 4 places; digits "18" are padded with two
  // zeros and ".0" is added, giving "1800.0".
  const auto whole = static_cast<std::size_t>(exponent + 1);
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0') + ".0";
  // More digits than whole places: the rest go after the point, e.g. 12.5 (digits "125", exponent
  // 1) gives "12.5".
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Builds the message once, when the TapError is made; each kind reads only the fields its factory
// fills.
std::string describe(TapError::Kind kind, OSStatus status, const std::string& text,
                     double seconds) {
  const std::string s = std::to_string(status);
  switch (kind) {
    case TapError::Kind::createTap:
      // Only a status of -4 adds the unimplemented hint; the bundle hint is always appended.
      return "AudioHardwareCreateProcessTap failed (" + s + "). " +
             (status == -4 ? "unimplemented \u2014 is this macOS 14.2+? " : "") +
             "If this binary is not inside an .app bundle with NSAudioCaptureUsageDescription, "
             "that is the likely cause.";
    case TapError::Kind::createAggregate:
      return "AudioHardwareCreateAggregateDevice failed (" + s + ")";
    case TapError::Kind::noFormat:
      return "could not read the tap's stream format (" + s + ")";
    case TapError::Kind::ioProc:
      return "AudioDeviceCreateIOProcIDWithBlock failed (" + s + ")";
    case TapError::Kind::start:
      return "AudioDeviceStart failed (" + s + ")";
    case TapError::Kind::unsupportedFormat:
      return "tap format unusable: " + text;
    case TapError::Kind::writeFailed:
      return "writing the capture failed: " + text;
    case TapError::Kind::badDuration:
      // The duration goes through doubleDescription, so 2000 appears as "2000.0s".
      return "duration " + doubleDescription(seconds) + "s is outside 0 < s <= 1800";
    case TapError::Kind::noProcesses:
      return "nothing is playing audio, so there is nothing to capture";
  }
  // Reached only for a kind value outside the enumerators, which then gets an empty description.
  return {};
}

// Destroys what a failed diagnostic step built, aggregate device first; statuses are ignored there.
void destroyAggregateAndTap(AudioObjectID aggregateID, AudioObjectID tapID) {
  // An id of 0 means the object was never made, so it is skipped.
  if (aggregateID != 0) (void)AudioHardwareDestroyAggregateDevice(aggregateID);
  if (tapID != 0) (void)AudioHardwareDestroyProcessTap(tapID);
}

// ---- SIGINT during record. On Linux an ignored signal is discarded before anything can see it, so
// instead of ignoring SIGINT and watching for it, record installs a handler whose only work is
// sem_post (async-signal-safe) and restores the previous disposition afterwards. The semaphore
// lives for the whole process, so a handler still running on another thread while the disposition
// is restored never touches a destroyed semaphore.
sem_t& interruptSemaphore() {
  // Initialised once on first use with a count of 0, and shared among this process's threads only
  // (pshared 0).
  static sem_t semaphore;
  static std::once_flag once;
  std::call_once(once, [] { ::sem_init(&semaphore, 0, 0); });
  return semaphore;
}

// C linkage so it can be stored as sa_handler; the signal number is unused.
extern "C" void postInterrupt(int) { ::sem_post(&interruptSemaphore()); }

class InterruptWatch {
 public:
  InterruptWatch() : semaphore_(interruptSemaphore()) {
    // sem_trywait succeeds while the count is positive, so the loop stops once the count is 0.
    while (::sem_trywait(&semaphore_) == 0) {
    }  // forget interrupts of an earlier recording
    struct sigaction action {};
    action.sa_handler = &postInterrupt;
    // SA_RESTART makes system calls interrupted by the handler resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    // No other signals are blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  // Puts back the disposition saved by the constructor, so SIGINT behaves afterwards as it did
  // before the recording.
  ~InterruptWatch() { ::sigaction(SIGINT, &previous_, nullptr); }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // True when SIGINT arrived before the deadline, false when the deadline passed.
  bool waitForInterrupt(double seconds) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The deadline is the monotonic now plus seconds, split into whole seconds and nanoseconds:
    // 2.5 s from 10 s + 800000000 ns gives 12 s + 1300000000 ns.
    const double whole = std::floor(seconds);
    deadline.tv_sec += static_cast<time_t>(whole);
    deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    // Carries a nanosecond overflow into the seconds: 12 s + 1300000000 ns becomes 13 s +
    // 300000000 ns.
    if (deadline.tv_nsec >= 1'000'000'000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1'000'000'000L;
    }
    for (;;) {
      // sem_clockwait against CLOCK_MONOTONIC, so a change of the wall clock does not move the
      // deadline.
      if (::sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline) == 0) return true;
      // An EINTR, such as the SIGINT handler interrupting this very wait, retries against the same
      // absolute deadline; a timeout or any other error counts as no interrupt.
      if (errno != EINTR) return false;
    }
  }

 private:
  // The process-wide semaphore, which outlives every watch.
  sem_t& semaphore_;
  // The SIGINT disposition in force before the constructor installed postInterrupt.
  struct sigaction previous_ {};
};

// The diagnostic recording's writer: drains the ring into the file in the tap's own interleaved
// format. A sample that does not complete a frame is kept for the next read, so the channels never
// slip.
void runRecordWriter(AudioRingBuffer& ring, const AtomicFlag& running,
                     const avfaudio::AVAudioFormat& format, avfaudio::AVAudioFile& file,
                     ErrorBox& errorBox) {
  const std::int64_t channels = format.channelCount();
  const std::int64_t chunk = std::max(kWriterChunkSamples, channels);
  std::vector<float> scratch(static_cast<std::size_t>(chunk));
  // Samples at the front of scratch that did not complete a frame on the last read; always fewer
  // than channels.
  std::int64_t carried = 0;
  bool stopSeen = false;
  for (;;) {
    // Reads in after the carried samples, up to the room left in scratch.
    const std::int64_t n = ring.readSamples(scratch.data() + carried, chunk - carried);
    if (n == 0) {
      // Leave only on an empty read that follows seeing the flag clear: the IO proc's last block,
      // pushed before the flag was cleared, is then already visible and drained.
      if (stopSeen) return;
      // First empty read after the flag cleared: read once more instead of sleeping.
      if (!running.value()) {
        stopSeen = true;
        continue;
      }
      std::this_thread::sleep_for(kWriterIdleSleep);
      continue;
    }
    // Whole frames in scratch: with 2 channels, 1 carried and 8192 read, total is 8193, giving
    // 4096 frames with 1 sample carried again.
    const std::int64_t total = carried + n;
    const std::int64_t frames = total / channels;
    carried = total - frames * channels;
    // Fewer samples than one frame: carried already equals total, so the next read appends to
    // them.
    if (frames == 0) continue;
    // A buffer of exactly these frames; when it cannot be made those frames are not written, and
    // the carried tail still moves to the front.
    if (auto buffer = avfaudio::AVAudioPCMBuffer::make(
            format, static_cast<avfaudio::AVAudioFrameCount>(frames))) {
      buffer->setFrameLength(static_cast<avfaudio::AVAudioFrameCount>(frames));
      // The format is interleaved, as validate requires, so channel 0's pointer takes all frames x
      // channels samples as one block.
      std::memcpy(buffer->floatChannelData()[0], scratch.data(),
                  static_cast<std::size_t>(frames * channels) * sizeof(float));
      try {
        file.write(*buffer);
      } catch (const avfaudio::AVFAudioError& error) {
        errorBox.set(error.description());
        return;
      }
    }
    // Moves the partial frame to the front, where the next read appends after it.
    std::memmove(scratch.data(), scratch.data() + frames * channels,
                 static_cast<std::size_t>(carried) * sizeof(float));
  }
}

// The recording's IO proc: every buffer's samples as they are (interleaved, all channels) into the
// ring, and the peak raised. Real-time: no lock, no allocation.
void pushRecordBlock(const AudioBufferList& input, AudioRingBuffer& ring,
                     AtomicLevel& peak) noexcept {
  for (UInt32 b = 0; b < input.mNumberBuffers; ++b) {
    const AudioBuffer& buffer = input.mBuffers[b];
    // Skips buffers with no data or shorter than one 4-byte float sample.
    if (buffer.mData == nullptr || buffer.mDataByteSize < 4) continue;
    const auto* samples = static_cast<const float*>(buffer.mData);
    // Bytes to float samples; a trailing partial float is left out, e.g. 4098 bytes give 1024
    // samples.
    const std::int64_t count = buffer.mDataByteSize / 4;
    ring.writeSamples(samples, count);
    // The peak is taken over the interleaved samples of all channels together, so the level
    // follows the loudest sample of any channel.
    peak.raise(peakMagnitude(samples, count));
  }
}

}  // namespace

// ---- TapError

TapError::TapError(Kind kind, OSStatus status, std::string text, double seconds)
    : kind_(kind),
      status_(status),
      text_(std::move(text)),
      seconds_(seconds),
      description_(describe(kind_, status_, text_, seconds_)) {}

// Each factory fills only the fields its kind's message uses; the rest are 0 or empty.
TapError TapError::createTap(OSStatus status) { return TapError(Kind::createTap, status, {}, 0); }
TapError TapError::createAggregate(OSStatus status) {
  return TapError(Kind::createAggregate, status, {}, 0);
}
TapError TapError::noFormat(OSStatus status) { return TapError(Kind::noFormat, status, {}, 0); }
TapError TapError::ioProc(OSStatus status) { return TapError(Kind::ioProc, status, {}, 0); }
TapError TapError::start(OSStatus status) { return TapError(Kind::start, status, {}, 0); }
TapError TapError::unsupportedFormat(std::string text) {
  return TapError(Kind::unsupportedFormat, 0, std::move(text), 0);
}
TapError TapError::writeFailed(std::string text) {
  return TapError(Kind::writeFailed, 0, std::move(text), 0);
}
TapError TapError::badDuration(double seconds) {
  return TapError(Kind::badDuration, 0, {}, seconds);
}
TapError TapError::noProcesses() { return TapError(Kind::noProcesses, 0, {}, 0); }

// ---- Building blocks

ProcessTapRecorder::Tap ProcessTapRecorder::makeTap(const std::vector<AudioObjectID>& processes) {
  // A stereo mixdown tap of the given process objects; tapID starts at 0 and is filled by the
  // create call.
  Tap tap{0, CATapDescription::stereoMixdownOfProcesses(processes)};
  tap.description.name = "Quorvane spike tap";
  tap.description.isPrivate = true;
  // Unmuted: the tapped processes stay audible while they are captured.
  tap.description.muteBehavior = CATapMuteBehavior::unmuted;
  const OSStatus status = AudioHardwareCreateProcessTap(tap.description, tap.tapID);
  // A zero status with a zero id still fails, and the message then shows status 0.
  if (status != 0 || tap.tapID == 0) throw TapError::createTap(status);
  return tap;
}

AudioObjectID ProcessTapRecorder::makeAggregate(const std::string& tapUID,
                                                const std::optional<std::string>& includeInputUID) {
  // The default output device is read before anything else is built; it becomes the clock of the
  // device.
  const std::optional<std::string> mainUID =
      hardware::defaultDeviceUID(kAudioHardwarePropertyDefaultOutputDevice);
  // Sub-devices: only the optional input device, with drift compensation on.
  CFArray subdevices;
  if (includeInputUID) {
    subdevices.emplace_back(CFDictionary{{kAudioSubDeviceUIDKey, *includeInputUID},
                                         {kAudioSubDeviceDriftCompensationKey, 1}});
  }
  // The tap is the device's only tap, also drift compensated.
  CFArray taps;
  taps.emplace_back(
      CFDictionary{{kAudioSubTapUIDKey, tapUID}, {kAudioSubTapDriftCompensationKey, true}});
  // A random UUID as the device UID, so each call makes a distinct device.
  CFDictionary description{
      {kAudioAggregateDeviceNameKey, "Quorvane Spike"},
      {kAudioAggregateDeviceUIDKey, UUID::random().uuidString()},
      {kAudioAggregateDeviceIsPrivateKey, true},
      {kAudioAggregateDeviceIsStackedKey, false},
      {kAudioAggregateDeviceTapAutoStartKey, true},
      {kAudioAggregateDeviceSubDeviceListKey, std::move(subdevices)},
      {kAudioAggregateDeviceTapListKey, std::move(taps)},
  };
  // Without a readable default output device no main sub-device is named.
  if (mainUID) description.set(kAudioAggregateDeviceMainSubDeviceKey, *mainUID);

  AudioObjectID deviceID = 0;
  const OSStatus status = AudioHardwareCreateAggregateDevice(description, deviceID);
  // As with the tap, a zero id with a zero status counts as failure.
  if (status != 0 || deviceID == 0) throw TapError::createAggregate(status);
  return deviceID;
}

AudioStreamBasicDescription ProcessTapRecorder::streamFormat(AudioObjectID deviceID) {
  AudioStreamBasicDescription description{};
  // Input scope: the tapped audio reaches the aggregate device as its input stream.
  const OSStatus status = hardware::read(deviceID, kAudioDevicePropertyStreamFormat, description,
                                         kAudioObjectPropertyScopeInput);
  if (status != 0) throw TapError::noFormat(status);
  return description;
}

// Accepts only interleaved 32-bit float linear PCM with a positive rate and at least one channel,
// which is what pushRecordBlock and runRecordWriter rely on.
void ProcessTapRecorder::validate(const AudioStreamBasicDescription& description) {
  if (description.mFormatID != kAudioFormatLinearPCM) {
    throw TapError::unsupportedFormat("not linear PCM (id " +
                                      std::to_string(description.mFormatID) + ")");
  }
  if ((description.mFormatFlags & kAudioFormatFlagIsFloat) == 0 ||
      description.mBitsPerChannel != 32) {
    throw TapError::unsupportedFormat("not float32 (" +
                                      std::to_string(description.mBitsPerChannel) + " bits)");
  }
  // !(rate > 0) also rejects a NaN rate.
  if (!(description.mSampleRate > 0) || description.mChannelsPerFrame == 0) {
    throw TapError::unsupportedFormat("degenerate rate/channels");
  }
  if ((description.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0) {
    throw TapError::unsupportedFormat(
        "tap is deinterleaved; the writer only handles interleaved frames");
  }
}

// ---- Diagnostics

ProcessTapRecorder::TapDescriptionResult ProcessTapRecorder::probe(
    const std::vector<AudioObjectID>& processes) {
  // The tap is made outside the try: when it fails there is nothing to destroy.
  const Tap tap = makeTap(processes);
  // Stays 0 when makeAggregate throws, so the clean-up skips the aggregate device.
  AudioObjectID aggregateID = 0;
  AudioStreamBasicDescription format{};
  try {
    aggregateID = makeAggregate(tap.description.uuid.uuidString(), std::nullopt);
    format = streamFormat(aggregateID);
  } catch (const TapError&) {
    destroyAggregateAndTap(aggregateID, tap.tapID);
    throw;
  }
  // On success both are destroyed as well, so the returned ids name objects that no longer exist.
  destroyAggregateAndTap(aggregateID, tap.tapID);
  return {tap.tapID, aggregateID, format.mSampleRate, format.mChannelsPerFrame};
}

ProcessTapRecorder::RecordReport ProcessTapRecorder::record(
    const std::vector<AudioObjectID>& processes, double seconds, const std::filesystem::path& url) {
  // The negated test also rejects a NaN duration.
  if (!(seconds > 0 && seconds <= maxSeconds)) throw TapError::badDuration(seconds);

  const Tap tap = makeTap(processes);
  AudioObjectID aggregateID = 0;
  std::optional<avfaudio::AVAudioFormat> format;
  std::shared_ptr<avfaudio::AVAudioFile> file;
  try {
    aggregateID = makeAggregate(tap.description.uuid.uuidString(), std::nullopt);
    const AudioStreamBasicDescription description = streamFormat(aggregateID);
    validate(description);
    format = avfaudio::AVAudioFormat::make(description);
    // The stream format was read, but no audio format could be made from it; reported as noFormat
    // with status 0.
    if (!format) throw TapError::noFormat(0);
    file = avfaudio::AVAudioFile::forWriting(url, format->settings(),
                                             avfaudio::AVAudioCommonFormat::pcmFormatFloat32,
                                             format->isInterleaved());
  } catch (...) {  // a TapError or the file's own error, passed on after the clean-up
    // Destroys the aggregate device and tap before any error passes on, so a failed setup leaves
    // neither behind.
    destroyAggregateAndTap(aggregateID, tap.tapID);
    throw;
  }
  std::error_code ignored;  // the file is created private already; a failing chmod changes nothing
  std::filesystem::permissions(
      url, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, ignored);

  // Capacity of four seconds of interleaved samples, the rate truncated to whole samples: 48000 Hz
  // x 2 channels x 4 = 384000 samples.
  const auto ring = std::make_shared<AudioRingBuffer>(
      static_cast<std::int64_t>(format->sampleRate()) * format->channelCount() * 4);
  const auto peak = std::make_shared<AtomicLevel>();
  // The flag starts set; the writer leaves only after seeing it cleared.
  const auto running = std::make_shared<AtomicFlag>(true);

  // Stays 0 unless the create call fills it; a failing status or a zero id both abort before the
  // writer exists.
  AudioDeviceIOProcID procID = 0;
  // The block captures only ring and peak by shared pointer; it runs on the device's IO thread
  // once the device starts.
  const OSStatus procStatus = AudioDeviceCreateIOProcIDWithBlock(
      procID, aggregateID,
      [ring, peak](const AudioBufferList& input) { pushRecordBlock(input, *ring, *peak); });
  if (procStatus != 0 || procID == 0) {
    destroyAggregateAndTap(aggregateID, tap.tapID);
    throw TapError::ioProc(procStatus);
  }

  // Holds the writer's first error; read only after the writer has been joined.
  const auto errorBox = std::make_shared<ErrorBox>();
  // The writer takes its own copy of the format and shares the ring, flag, file and error box by
  // shared pointer; it runs only after start.
  Thread writer([ring, running, format = *format, file, errorBox] {
    runRecordWriter(*ring, *running, format, *file, *errorBox);
  });
  // The stack size is set before the thread starts.
  writer.setStackSize(kWriterStackBytes);
  // Tears down in the owner's order; the writer is joined before the file is let go.
  const auto tearDown = [&] {
    (void)AudioDeviceStop(aggregateID, procID);
    // Cleared only after AudioDeviceStop, so no IO block can be pushed after the writer has seen
    // the flag clear and emptied the ring.
    running->set(false);
    // Join ensures the writer is done with the file, ring and error box before they are read
    // below.
    writer.join();
    (void)AudioDeviceDestroyIOProcID(aggregateID, procID);
  };
  try {
    writer.start();
  } catch (const std::system_error&) {
    // Runs the same teardown and destruction as the later failures, then passes the system error
    // on.
    tearDown();
    destroyAggregateAndTap(aggregateID, tap.tapID);
    throw;
  }

  const OSStatus startStatus = AudioDeviceStart(aggregateID, procID);
  // A failed start still joins the writer: it sees the flag clear and leaves on its next empty
  // read.
  if (startStatus != 0) {
    tearDown();
    destroyAggregateAndTap(aggregateID, tap.tapID);
    throw TapError::start(startStatus);
  }

  RecordReport report;
  {
    InterruptWatch watch;  // restores the previous SIGINT disposition when the wait is over
    // True when SIGINT ended the wait before the duration passed.
    report.interrupted = watch.waitForInterrupt(seconds);
  }
  // Input first, then the flag: the writer sees the flag clear only after the last IO block has
  // been pushed.
  tearDown();

  // A write error outranks the report: the aggregate device and tap are destroyed and the message
  // is thrown as writeFailed.
  if (std::optional<std::string> message = errorBox->message()) {
    destroyAggregateAndTap(aggregateID, tap.tapID);
    throw TapError::writeFailed(std::move(*message));
  }
  // These are read after the join and the stop, so neither the writer nor the IO proc is still
  // changing them.
  report.peakAmplitude = peak->value();
  // The file's length, in frames.
  report.framesWritten = file->length();
  // The ring's own count of dropped samples, reported as it stands.
  report.droppedSamples = ring->droppedSamples();
  // Unlike destroyAggregateAndTap, this final destruction keeps both statuses in the report.
  if (aggregateID != 0)
    report.teardown.aggregateStatus = AudioHardwareDestroyAggregateDevice(aggregateID);
  if (tap.tapID != 0) report.teardown.tapStatus = AudioHardwareDestroyProcessTap(tap.tapID);
  // Returned only after the aggregate device and tap have been destroyed.
  return report;
}

}  // namespace quorvane
