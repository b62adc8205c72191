// A WAV file as a strict reader finds it: one that walks the chunks inside the RIFF size only, as
// Python's wave module does, and refuses a file without its format chunk and a data chunk there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvane::test {

struct StrictWAV {
  std::int32_t sampleRate = 0;
  std::int32_t channels = 0;
  std::int32_t bitsPerSample = 0;
  std::int64_t headerFrames = 0;  // what the data chunk's size announces
  std::int64_t diskFrames = 0;    // the whole frames from the data chunk's start to the file's end
};

// None when the reader refuses the file.
std::optional<StrictWAV> readWAVStrictly(const std::filesystem::path& file);

}  // namespace quorvane::test
