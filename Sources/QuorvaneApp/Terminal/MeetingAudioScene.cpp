/*
 * Builds the simulated hardware for the scene and installs it for as long as the scene lives. The
 * hardware is real-time paced and has a silent two-channel speaker and a one-channel microphone
 * with a quiet tone, both at 48000 Hz and both the defaults. A meeting process plays the
 * alternating tones.
 */
#include "QuorvaneApp/Terminal/MeetingAudioScene.hpp"

#include <cmath>

namespace quorvane {
namespace {

using coreaudio::SimulatedAudioHardware;
using coreaudio::UInt32;

// A far end that speaks in turns: 440 Hz and 660 Hz, each for half a second.
SimulatedAudioHardware::Signal alternatingTones() {
  return [](float* out, UInt32 frames, UInt32 channels, coreaudio::Float64 sampleRate,
            std::uint64_t firstFrame) {
    for (UInt32 frame = 0; frame < frames; ++frame) {
      // Time comes from the absolute frame index, so the wave goes on unbroken across callbacks:
      // firstFrame 48000 at 48000 Hz gives t = 1.0.
      const double t = static_cast<double>(firstFrame + frame) / sampleRate;
      // The fractional second picks the tone: t = 1.2 gives 0.2 and 440 Hz, while t = 1.7 gives
      // 0.7 and 660 Hz.
      const double frequency = std::fmod(t, 1.0) < 0.5 ? 440.0 : 660.0;
      const float sample = 0.2F * static_cast<float>(std::sin(2 * M_PI * frequency * t));
      // The samples are interleaved, and every channel of a frame gets the same sample.
      for (UInt32 channel = 0; channel < channels; ++channel)
        out[frame * channels + channel] = sample;
    }
  };
}

std::unique_ptr<SimulatedAudioHardware> build() {
  auto hardware = std::make_unique<SimulatedAudioHardware>();
  hardware->setClock(SimulatedAudioHardware::Clock::realTime);
  const auto speaker = hardware->addDevice(
      {"scene-speaker", "Scene Speaker", {}, {2}, 48000, SimulatedAudioHardware::silence()});
  const auto microphone = hardware->addDevice({"scene-microphone",
                                               "Scene Microphone",
                                               {1},
                                               {},
                                               48000,
                                               SimulatedAudioHardware::tone(220, 0.02F)});
  hardware->setDefaultOutputDevice(speaker);
  hardware->setDefaultInputDevice(microphone);
  hardware->addProcess({MeetingAudioScene::kMeetingApplicationPid,
                        MeetingAudioScene::kMeetingApplicationBundleID, false, true,
                        alternatingTones()});
  return hardware;
}

}  // namespace

// hardware_ is declared before installation_, so it exists when install() runs and is destroyed
// only after the installation.
MeetingAudioScene::MeetingAudioScene() : hardware_(build()), installation_(hardware_->install()) {}

}  // namespace quorvane
