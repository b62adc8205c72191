/*
 * Reads the default input device through the CoreAudio-style hardware API and feeds a tap with its
 * samples. The input node asks the device for its format every time. installTap stores the tap's
 * size and block in Impl. attach() registers and starts an IO proc whose block forwards each
 * callback to a shared TapFeed, which splits the device's streams into the tap buffer and calls
 * the tap whenever the buffer fills. start() attaches only when a tap is stored, and installTap
 * attaches only when the engine already runs, so the proc is made by whichever of the two comes
 * second. stop() and removeTap both go through detach().
 */
#include "Platform/AVFAudio/AVAudioEngine.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/CoreAudio/AudioHardware.hpp"

namespace quorvane::avfaudio {

namespace {

using namespace coreaudio;

// Asks the system object for its default input device. A failed query and a device ID of 0 both
// count as no device.
std::optional<AudioObjectID> defaultInputDevice() {
  AudioObjectID device = 0;
  UInt32 size = sizeof device;
  const AudioObjectPropertyAddress address{kAudioHardwarePropertyDefaultInputDevice};
  if (AudioObjectGetPropertyData(kAudioObjectSystemObject, address, size, &device) != 0 ||
      device == 0) {
    return std::nullopt;
  }
  return device;
}

UInt32 inputChannelCount(AudioObjectID device) {
  const AudioObjectPropertyAddress address{kAudioDevicePropertyStreamConfiguration,
                                           kAudioObjectPropertyScopeInput};
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(device, address, size) != 0 || size < sizeof(AudioBufferList))
    return 0;
  // The size is rounded up to whole 8-byte words: 20 bytes become 3 words, or 24 bytes, so the
  // whole list fits.
  std::vector<std::uint64_t> storage((size + 7) / 8, 0);  // 8-byte aligned for the list's pointer
  if (AudioObjectGetPropertyData(device, address, size, storage.data()) != 0) return 0;
  const auto* list = reinterpret_cast<const AudioBufferList*>(storage.data());
  const std::uint64_t channels = totalChannels(*list, size);
  // A count above kAudioChannelLimit gives 0, which inputFormat treats the same as having no
  // device.
  return channels > kAudioChannelLimit ? 0 : static_cast<UInt32>(channels);
}

Float64 inputSampleRate(AudioObjectID device) {
  AudioStreamBasicDescription format;
  UInt32 size = sizeof format;
  const AudioObjectPropertyAddress address{kAudioDevicePropertyStreamFormat,
                                           kAudioObjectPropertyScopeInput};
  // A failed query gives a rate of 0, which inputFormat also treats as no device.
  return AudioObjectGetPropertyData(device, address, size, &format) == 0 ? format.mSampleRate : 0;
}

// Collects the device's interleaved input streams into tap buffers of one channel each and hands
// every full buffer to the tap. Everything is allocated before the IO thread first calls deliver().
class TapFeed {
 public:
  // The buffer is made in attach(), before the IO proc exists, so deliver() works only in memory
  // that is already allocated.
  TapFeed(AVAudioNodeTapBlock block, std::unique_ptr<AVAudioPCMBuffer> buffer)
      : block_(std::move(block)), buffer_(std::move(buffer)) {}

  // IO thread only.
  void deliver(const AudioBufferList& input) noexcept {
    // Frames come from the longest stream. A 2-channel stream of 4096 bytes holds 4096 / 4 / 2 =
    // 512 frames. A channel count of 0 counts as 1, so the division never divides by zero.
    std::size_t frames = 0;
    for (UInt32 b = 0; b < input.mNumberBuffers; ++b) {
      const AudioBuffer& stream = input.mBuffers[b];
      frames = std::max<std::size_t>(frames, stream.mDataByteSize / sizeof(float) /
                                                 std::max<UInt32>(stream.mNumberChannels, 1));
    }
    float* const* channels = buffer_->floatChannelData();
    const std::size_t channelCount = buffer_->format().channelCount();
    const std::size_t capacity = buffer_->frameCapacity();
    // Each frame takes the streams in order and puts their channels into consecutive tap channels
    // until the tap's channel count is reached. Any further device channels are dropped.
    for (std::size_t i = 0; i < frames; ++i) {
      std::size_t channel = 0;
      for (UInt32 b = 0; b < input.mNumberBuffers && channel < channelCount; ++b) {
        const AudioBuffer& stream = input.mBuffers[b];
        const std::size_t width = std::max<UInt32>(stream.mNumberChannels, 1);
        const auto* samples = static_cast<const float*>(stream.mData);
        // A stream shorter than the longest one, or one with no data pointer, gives silence for
        // the frames it lacks.
        const bool present =
            samples != nullptr && (i + 1) * width * sizeof(float) <= stream.mDataByteSize;
        for (std::size_t c = 0; c < width && channel < channelCount; ++c, ++channel) {
          channels[channel][filled_] = present ? samples[i * width + c] : 0.0f;
        }
      }
      // filled_ carries over from one callback to the next, so one tap buffer can span several
      // callbacks. With a capacity of 1024 and callbacks of 512 frames, the block runs on every
      // second callback. The same buffer is reused each time.
      if (++filled_ == capacity) {
        buffer_->setFrameLength(static_cast<AVAudioFrameCount>(capacity));
        block_(*buffer_);
        filled_ = 0;
      }
    }
  }

 private:
  const AVAudioNodeTapBlock block_;
  const std::unique_ptr<AVAudioPCMBuffer> buffer_;
  std::size_t filled_ = 0;  // IO thread only
};

std::string statusText(OSStatus status) { return std::to_string(status); }

}  // namespace

// tap stays stored while the engine is stopped. A nonzero proc means an IO proc is registered on
// device.
struct AVAudioEngine::Impl {
  struct Tap {
    AVAudioFrameCount bufferSize;
    AVAudioNodeTapBlock block;
  };
  std::optional<Tap> tap;
  bool running = false;
  AudioObjectID device = 0;
  AudioDeviceIOProcID proc = 0;

  // Registers and starts an IO proc feeding the tap. Throws AVFAudioError; leaves nothing behind on
  // failure.
  void attach(const AVAudioFormat& format) {
    auto buffer = AVAudioPCMBuffer::make(format, tap->bufferSize);
    if (!buffer)
      throw AVFAudioError(kAudioHardwareUnspecifiedError, "cannot make the input tap's buffer");
    // The IO block keeps its own shared reference to the feed, so the feed lives as long as the
    // registered block does.
    auto feed = std::make_shared<TapFeed>(tap->block, std::move(buffer));
    const std::optional<AudioObjectID> input = defaultInputDevice();
    if (!input) throw AVFAudioError(kAudioHardwareBadDeviceError, "there is no audio input device");
    AudioDeviceIOProcID newProc = 0;
    OSStatus status = AudioDeviceCreateIOProcIDWithBlock(
        newProc, *input, [feed](const AudioBufferList& list) { feed->deliver(list); });
    if (status != 0 || newProc == 0) {
      throw AVFAudioError(status != 0 ? status : kAudioHardwareUnspecifiedError,
                          "cannot start the audio input (" + statusText(status) + ")");
    }
    // When the start fails, the new proc is destroyed before the throw, and device and proc stay
    // 0.
    status = AudioDeviceStart(*input, newProc);
    if (status != 0) {
      (void)AudioDeviceDestroyIOProcID(*input, newProc);
      throw AVFAudioError(status, "cannot start the audio input (" + statusText(status) + ")");
    }
    // Both fields are set only after the start succeeded, so detach() never stops a proc that was
    // not started.
    device = *input;
    proc = newProc;
  }

  // Returns after the last tap call.
  void detach() {
    // proc == 0 means nothing is attached, so stop(), removeTap() and the destructor can call this
    // in any state.
    if (proc == 0) return;
    (void)AudioDeviceStop(device, proc);
    (void)AudioDeviceDestroyIOProcID(device, proc);
    // Clearing both fields makes a second detach() return at once.
    proc = 0;
    device = 0;
  }
};

AVAudioFormat AVAudioInputNode::inputFormat(AVAudioNodeBus) const {
  const std::optional<AudioObjectID> device = defaultInputDevice();
  const UInt32 channels = device ? inputChannelCount(*device) : 0;
  const Float64 rate = channels > 0 ? inputSampleRate(*device) : 0;
  // No device, no input channels and a rate that is not positive all give the format with 0
  // channels at 0 Hz, which start() refuses.
  if (channels == 0 || rate <= 0)
    return AVAudioFormat(AVAudioCommonFormat::pcmFormatFloat32, 0, 0, false);
  return AVAudioFormat(AVAudioCommonFormat::pcmFormatFloat32, rate, channels, false);
}

void AVAudioInputNode::installTap(AVAudioNodeBus bus, AVAudioFrameCount bufferSize,
                                  std::optional<AVAudioFormat> format, AVAudioNodeTapBlock block) {
  AVAudioEngine::Impl& engine = *engine_.impl_;
  if (bus != 0) throw std::logic_error("the input node has only bus 0");
  if (engine.tap) throw std::logic_error("a tap is already installed on bus 0");
  if (bufferSize == 0 || !block) throw std::logic_error("a tap needs a buffer size and a block");
  const AVAudioFormat hardware = inputFormat(bus);
  // The check uses the device format read at this moment. A requested 48000 Hz against a device
  // running at 44100 Hz throws.
  if (format && *format != hardware)
    throw std::logic_error("the tap format must be the input format");
  engine.tap = AVAudioEngine::Impl::Tap{bufferSize, std::move(block)};
  // When the engine is stopped, the tap is only stored, and start() attaches it later.
  if (engine.running && hardware.channelCount() > 0) engine.attach(hardware);
}

void AVAudioInputNode::removeTap(AVAudioNodeBus) {
  AVAudioEngine::Impl& engine = *engine_.impl_;
  // Detaching comes first, so no IO callback is still running when the tap is cleared.
  engine.detach();
  engine.tap.reset();
}

// impl_ is declared before inputNode_, so it is constructed first.
AVAudioEngine::AVAudioEngine() : impl_(std::make_unique<Impl>()), inputNode_(*this) {}

// Stopping here destroys the IO proc, so no tap call can arrive once the engine is gone.
AVAudioEngine::~AVAudioEngine() { stop(); }

void AVAudioEngine::prepare() {}

void AVAudioEngine::start() {
  if (impl_->running) return;
  const AVAudioFormat format = inputNode_.inputFormat(0);
  // The throw comes before running is set, so a failed start leaves the engine stopped. Without a
  // tap, running is set without touching the device.
  if (format.channelCount() == 0)
    throw AVFAudioError(kAudioHardwareBadDeviceError, "there is no audio input device");
  if (impl_->tap) impl_->attach(format);
  impl_->running = true;
}

void AVAudioEngine::stop() {
  impl_->detach();
  impl_->running = false;
}

bool AVAudioEngine::isRunning() const { return impl_->running; }

}  // namespace quorvane::avfaudio
