// The audio engine, reduced to what recording from the microphone needs: its input node reads the
// system's default input device (AudioHardware.hpp) and hands a tap non-interleaved 32-bit float
// buffers on the engine's own real-time thread, the device's IO thread.
//
// Threads: the owner's thread for everything here; the tap block runs on the IO thread, one buffer
// at a time, and never after stop() (or removeTap) returned. Destroying the engine stops it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/AVFAudio/AVFAudioError.hpp"

namespace quorvane::avfaudio {

using AVAudioNodeBus = std::uint32_t;
// Called on the engine's real-time thread with a buffer of the tap's size, valid only during the
// call. It must not allocate, lock or throw.
using AVAudioNodeTapBlock = std::function<void(const AVAudioPCMBuffer& buffer)>;

class AVAudioEngine;

class AVAudioInputNode {
 public:
  // The default input device's format: 32-bit float, non-interleaved, its rate and its input
  // channels; 0 channels at 0 Hz when there is no input device.
  [[nodiscard]] AVAudioFormat inputFormat(AVAudioNodeBus bus) const;
  // Delivers bufferSize frames per call once the engine runs. The format, when given, must be the
  // input format. Throws std::logic_error for a second tap on the bus, a bus other than 0, a size
  // of 0 or another format (the platform stops the program there).
  void installTap(AVAudioNodeBus bus, AVAudioFrameCount bufferSize,
                  std::optional<AVAudioFormat> format, AVAudioNodeTapBlock block);
  // Removing a tap that is not there is harmless. Waits until the block is no longer running.
  void removeTap(AVAudioNodeBus bus);

 private:
  friend class AVAudioEngine;
  explicit AVAudioInputNode(AVAudioEngine& engine) : engine_(engine) {}
  AVAudioEngine& engine_;
};

class AVAudioEngine {
 public:
  AVAudioEngine();
  ~AVAudioEngine();
  AVAudioEngine(const AVAudioEngine&) = delete;
  AVAudioEngine& operator=(const AVAudioEngine&) = delete;

  [[nodiscard]] AVAudioInputNode& inputNode() { return inputNode_; }
  void prepare();
  // Starts reading the default input device. Throws AVFAudioError (its code the hardware's status)
  // when there is no input device or the device cannot be started. Starting a running engine is
  // harmless.
  void start();
  // Stops the device; returns after the last tap call. Harmless when stopped.
  void stop();
  [[nodiscard]] bool isRunning() const;

 private:
  friend class AVAudioInputNode;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  AVAudioInputNode inputNode_;
};

}  // namespace quorvane::avfaudio
