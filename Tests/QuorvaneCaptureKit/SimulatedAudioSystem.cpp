#include "SimulatedAudioSystem.hpp"

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

// Designated initializers name only the fields a case sets; the rest keep their defaults on
// purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane::test {

using namespace coreaudio;

SimulatedAudioSystem::SimulatedAudioSystem(Hardware::Signal microphoneSignal) {
  hw.setClock(Hardware::Clock::stepped);
  hw.setFramesPerCycle(512);
  speakers = hw.addDevice({.uid = "speakers-uid",
                           .name = "Speakers",
                           .outputStreamChannels = {2},
                           .sampleRate = 48000});
  microphone = hw.addDevice({.uid = "mic-uid",
                             .name = "Built-in Microphone",
                             .inputStreamChannels = {1},
                             .sampleRate = 48000,
                             .input = std::move(microphoneSignal)});
  hw.setDefaultOutputDevice(speakers);
  hw.setDefaultInputDevice(microphone);
}

std::vector<SimulatedAudioSystem::Hardware::CallRecord> SimulatedAudioSystem::callsOf(
    Hardware::Call call) const {
  std::vector<Hardware::CallRecord> found;
  for (const Hardware::CallRecord& record : hw.calls()) {
    if (record.call == call && record.status == 0) found.push_back(record);
  }
  return found;
}

AudioObjectID SimulatedAudioSystem::lastCreated(Hardware::Call call) const {
  const std::vector<Hardware::CallRecord> found = callsOf(call);
  return found.empty() ? 0 : found.back().object;
}

bool SimulatedAudioSystem::nothingAlive() const {
  return hw.liveTaps() == 0 && hw.liveAggregateDevices() == 0 && hw.liveIOProcs() == 0 &&
         hw.runningIOThreads() == 0;
}

namespace {

// Whether the kernel lists the thread only because it has not finished exiting: the flags field of
// its stat holds PF_EXITING from the start of its exit, before a join of it can return. One that
// vanished while being looked at is gone too.
bool isExiting(const std::filesystem::path& task) {
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  std::ifstream stat(task / "stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The command name, in parentheses, may hold anything; the fields after it are state, ppid,
  // pgrp, session, tty_nr, tpgid and flags.
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string state;
  long skipped = 0;
  unsigned long flags = 0;
  fields >> state >> skipped >> skipped >> skipped >> skipped >> skipped >> flags;
  return (flags & kExiting) != 0;
}

}  // namespace

int threadCount() {
  // ThreadSanitizer starts a background thread of its own with the process's first thread; start
  // one first so that a test's baseline already counts it.
  static const bool warmedUp = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmedUp;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    if (!isExiting(entry.path())) ++count;
  }
  return count;
}

WavContents readWav(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
  WavContents contents{info.samplerate, info.channels, info.format, {}};
  contents.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, contents.samples.data(), info.frames);
  sf_close(file);
  return contents;
}

double toneAmplitude(const std::vector<float>& samples, double sampleRate, double frequency) {
  const double w = 2 * std::numbers::pi * frequency / sampleRate;
  double re = 0;
  double im = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    re += samples[i] * std::cos(w * static_cast<double>(i));
    im -= samples[i] * std::sin(w * static_cast<double>(i));
  }
  return 2 * std::hypot(re, im) / static_cast<double>(samples.size());
}

}  // namespace quorvane::test
