// A simulated audio system installed for one test: a default stereo speaker and a default mono
// microphone at 48 kHz, a stepped IO clock of 512 frames per cycle, and questions about what the
// test left behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"

namespace quorvane::test {

class SimulatedAudioSystem {
 public:
  using Hardware = coreaudio::SimulatedAudioHardware;

  explicit SimulatedAudioSystem(Hardware::Signal microphoneSignal = Hardware::silence());

  // The object of the latest successful call of that kind (a created tap, aggregate device, …); 0
  // if none.
  [[nodiscard]] coreaudio::AudioObjectID lastCreated(Hardware::Call call) const;
  // The objects of every successful call of that kind, in order.
  [[nodiscard]] std::vector<Hardware::CallRecord> callsOf(Hardware::Call call) const;
  // No tap, aggregate device, IO proc or IO thread of the test is left.
  [[nodiscard]] bool nothingAlive() const;

  Hardware hw;
  coreaudio::AudioObjectID speakers = 0;
  coreaudio::AudioObjectID microphone = 0;

 private:
  Hardware::Installation installation_{hw};
};

// The threads of this process now (a writer left running shows up here), leaving out those already
// exiting: the kernel still lists a thread for a moment after its join returned.
int threadCount();

// A 16-bit or float WAV file read back as float samples, interleaved.
struct WavContents {
  int sampleRate = 0;
  int channels = 0;
  int format = 0;  // the file's format word: container | sample type
  std::vector<float> samples;
};
WavContents readWav(const std::filesystem::path& path);

// The amplitude of the frequency in the signal (one Goertzel bin), for checking what a file
// carries.
double toneAmplitude(const std::vector<float>& samples, double sampleRate, double frequency);

}  // namespace quorvane::test
