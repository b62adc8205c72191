// The capture writer pipeline on one core: mixing 48 kHz stereo float down to mono, draining it
// from the ring, converting it to 16 kHz 16-bit mono and writing the WAV file, against bare soxr
// and libsndfile doing the same work on the same data in the same run (the same resampler settings,
// rounding and header updates; the two files must be the same bytes). Figures:
// "realtime_ratio", seconds of audio processed per second of wall time (the target is >= 500), and
// "project_vs_bare", the pipeline's time over the bare time (the target is <= 1.1). Both write a
// file, so on a machine whose disk is busy either may wait for it; "project_vs_bare_cpu" is the
// same ratio over the thread's CPU time, which leaves those waits (and other programs' turns on
// the core) out. "frames_in" and "frames_out" are the sizes of one run: the 48 kHz frames each path
// takes and the 16 kHz frames its file holds.
//
// Each path's timed work is a function of its own that is never inlined, so that an instruction
// count (valgrind --tool=callgrind) of the two functions compares exactly what the clocks time.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <soxr.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AVFAudio/AVAudioConverter.hpp"
#include "Platform/AVFAudio/AVAudioFile.hpp"
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"
#include "QuorvaneCaptureKit/AtomicFlag.hpp"
#include "QuorvaneCaptureKit/CaptureAudioSink.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "QuorvaneCaptureKit/CaptureWriter.hpp"
#include "QuorvaneCaptureKit/ErrorBox.hpp"
#include "QuorvaneCaptureKit/LiveLevel.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::avfaudio;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000;
constexpr double kOutputRate = 16000;
constexpr std::uint32_t kCycleFrames = 512;
constexpr int kCycles = 750;          // 8 s of audio: what the session's ring holds
constexpr std::size_t kChunk = 8192;  // the writer's read size

// The wall time and this thread's CPU time of one run.
struct Spans {
  Clock::duration wall{};
  std::chrono::nanoseconds cpu{};

  Spans& operator+=(const Spans& other) {
    wall += other.wall;
    cpu += other.cpu;
    return *this;
  }
};

std::chrono::nanoseconds threadCPUTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Times from its making to `elapsed`.
struct Stopwatch {
  Clock::time_point wall = Clock::now();
  std::chrono::nanoseconds cpu = threadCPUTime();

  Spans elapsed() const { return {Clock::now() - wall, threadCPUTime() - cpu}; }
};

const std::vector<float>& stereoCycle() {
  static const std::vector<float> stereo = [] {
    std::vector<float> samples(kCycleFrames * 2);
    for (std::uint32_t i = 0; i < kCycleFrames; ++i) {
      samples[2 * i] = samples[2 * i + 1] =
          0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / kRate));
    }
    return samples;
  }();
  return stereo;
}

// A fresh writer over a fresh file: the converter is flushed at the end of every run.
CaptureWriter makeWriter(const std::filesystem::path& url) {
  const AVAudioFormat mixFormat =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, kRate, 1, true);
  const AVAudioFormat outputFormat =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, kOutputRate, 1, true);
  return CaptureWriter{
      std::make_shared<AudioRingBuffer>(static_cast<std::int64_t>(kRate) * 2 * 4),
      std::make_shared<AtomicFlag>(false),  // stopped: run() drains the ring and returns
      std::make_shared<LiveLevel>(),
      mixFormat,
      outputFormat,
      AVAudioConverter::make(mixFormat, outputFormat),
      std::make_shared<ErrorBox>(),
      AVAudioFile::forWriting(url, outputFormat.settings(), AVAudioCommonFormat::pcmFormatInt16,
                              true),
      std::make_shared<CaptureAudioSink>()};
}

// The IO blocks of the whole run, then the writer draining the ring.
[[gnu::noinline]] void projectWork(const CaptureWriter& writer,
                                   const coreaudio::AudioBufferList& input, float* scratch) {
  for (int c = 0; c < kCycles; ++c) {
    const MixedBlock block = mixInputStreams(input, scratch, kCycleFrames);
    writer.ring->writeSamples(scratch, block.frames);
  }
  writer.run();
}

Spans runProject(const std::filesystem::path& url, std::optional<std::string>& error) {
  CaptureWriter writer = makeWriter(url);
  std::vector<float> stereo = stereoCycle();
  coreaudio::AudioBuffer buffer{2, static_cast<coreaudio::UInt32>(stereo.size() * sizeof(float)),
                                stereo.data()};
  const coreaudio::AudioBufferList input{1, &buffer};
  std::vector<float> scratch(kCycleFrames);
  const Stopwatch start;
  projectWork(writer, input, scratch.data());
  const Spans elapsed = start.elapsed();
  error = writer.writeError->message();
  return elapsed;
}

// Rounds half to even as nearbyint does, without a library call per sample: adding 1.5 x 2^23
// leaves no bits below the units place. Clamped after rounding, with comparisons the compiler
// turns into vector minimum and maximum, so the loop over a block vectorises.
std::int16_t quantized(float sample) {
  constexpr float kRounding = 12582912.0f;
  float scaled = (sample * 32768.0f + kRounding) - kRounding;
  scaled = scaled > -32768.0f ? scaled : -32768.0f;
  scaled = scaled < 32767.0f ? scaled : 32767.0f;
  return static_cast<std::int16_t>(scaled);
}

// What the bare path works with, made before the clock starts, as the pipeline's converter and
// file are.
struct BareTools {
  soxr_t resampler = nullptr;
  SNDFILE* file = nullptr;
  std::vector<float> mono = std::vector<float>(kCycleFrames * kCycles);
  std::vector<float> resampled = std::vector<float>(kChunk + 1024);
  std::vector<std::int16_t> pcm = std::vector<std::int16_t>(resampled.size());
};

// The same work with the libraries alone: a plain stereo-to-mono mean, soxr in chunks of the
// writer's size and flushed at the end, rounding without dither, libsndfile writing.
[[gnu::noinline]] void bareWork(BareTools& tools) {
  const std::vector<float>& stereo = stereoCycle();
  std::vector<float>& mono = tools.mono;
  for (int c = 0; c < kCycles; ++c) {
    for (std::uint32_t i = 0; i < kCycleFrames; ++i)
      mono[c * kCycleFrames + i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
  }
  const auto write = [&](std::size_t made) {
    for (std::size_t i = 0; i < made; ++i) tools.pcm[i] = quantized(tools.resampled[i]);
    sf_write_short(tools.file, tools.pcm.data(), static_cast<sf_count_t>(made));
  };
  for (std::size_t at = 0; at < mono.size(); at += kChunk) {
    const std::size_t count = std::min(kChunk, mono.size() - at);
    std::size_t made = 0;
    soxr_process(tools.resampler, mono.data() + at, count, nullptr, tools.resampled.data(),
                 tools.resampled.size(), &made);
    write(made);
  }
  for (std::size_t made = 1; made > 0;) {
    soxr_process(tools.resampler, nullptr, 0, nullptr, tools.resampled.data(),
                 tools.resampled.size(), &made);
    write(made);
  }
}

Spans runBare(const std::filesystem::path& url) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  SF_INFO info{};
  info.samplerate = static_cast<int>(kOutputRate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  BareTools tools;
  tools.resampler = soxr_create(kRate, kOutputRate, 1, nullptr, &io, &quality, nullptr);
  tools.file = sf_open(url.c_str(), SFM_WRITE, &info);
  sf_command(tools.file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  sf_command(tools.file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  const Stopwatch start;
  bareWork(tools);
  const Spans elapsed = start.elapsed();
  sf_close(tools.file);
  soxr_delete(tools.resampler);
  return elapsed;
}

std::string bytesOf(const std::filesystem::path& url) {
  std::ifstream file(url, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The 16 kHz frames a file holds, by its header.
sf_count_t framesOf(const std::filesystem::path& url) {
  SF_INFO info{};
  SNDFILE* file = sf_open(url.c_str(), SFM_READ, &info);
  sf_close(file);
  return info.frames;
}

void BM_CaptureWriterPipelineVersusBare(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::filesystem::path projectURL = folder / "quorvane-writer-benchmark.wav";
  const std::filesystem::path bareURL = folder / "quorvane-writer-benchmark-bare.wav";
  double audioSeconds = 0;
  Spans projectTime, bareTime;
  std::optional<std::string> error;
  for (auto _ : state) {
    projectTime += runProject(projectURL, error);
    bareTime += runBare(bareURL);
    audioSeconds += kCycles * kCycleFrames / kRate;
  }
  if (error) state.SkipWithError(error->c_str());
  const sf_count_t framesOut = framesOf(projectURL);
  if (framesOut <= 0)
    state.SkipWithError("the pipeline wrote no audio");
  else if (bytesOf(projectURL) != bytesOf(bareURL))
    state.SkipWithError("the pipeline's file and the bare one differ: they are not the same work");
  state.counters["realtime_ratio"] =
      audioSeconds / std::chrono::duration<double>(projectTime.wall).count();
  state.counters["project_vs_bare"] = std::chrono::duration<double>(projectTime.wall).count() /
                                      std::chrono::duration<double>(bareTime.wall).count();
  state.counters["project_vs_bare_cpu"] = std::chrono::duration<double>(projectTime.cpu).count() /
                                          std::chrono::duration<double>(bareTime.cpu).count();
  state.counters["frames_in"] = kCycles * kCycleFrames;
  state.counters["frames_out"] = static_cast<double>(framesOut);
  std::filesystem::remove(projectURL);
  std::filesystem::remove(bareURL);
}
BENCHMARK(BM_CaptureWriterPipelineVersusBare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
