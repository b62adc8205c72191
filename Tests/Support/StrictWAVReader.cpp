/*
 * Reads a WAV file strictly: checks the RIFF and WAVE tags, then walks chunks inside the RIFF
 * size, taking the format from the fmt chunk and counting frames at the first data chunk.
 */
#include "Support/StrictWAVReader.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvane::test {
namespace {

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Byte i shifts by 8*i; the unsigned char cast stops bytes with the high bit set from
    // sign-extending.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::uint16_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

std::optional<StrictWAV> readWAVStrictly(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return std::nullopt;
  }
  // Only what the RIFF chunk's size covers is read.
  const std::size_t end = std::min<std::size_t>(bytes.size(), std::size_t{8} + le32(bytes, 4));
  std::optional<StrictWAV> found;
  std::size_t blockAlign = 0;
  for (std::size_t at = 12; at + 8 <= end;) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = le32(bytes, at + 4);
    // A fmt chunk under 16 bytes, or one cut off by the RIFF end, is skipped rather than refused.
    if (id == "fmt " && size >= 16 && at + 8 + 16 <= end) {
      found = StrictWAV{.sampleRate = static_cast<std::int32_t>(le32(bytes, at + 12)),
                        .channels = le16(bytes, at + 10),
                        .bitsPerSample = le16(bytes, at + 22)};
      blockAlign = le16(bytes, at + 20);
    } else if (id == "data") {
      // A data chunk before any usable fmt chunk refuses the file.
      if (!found || blockAlign == 0) return std::nullopt;
      // Example: a data size of 4000 with a block align of 4 gives 1000 header frames; disk frames
      // count to the file's real end, past the RIFF end too.
      found->headerFrames = static_cast<std::int64_t>(size / blockAlign);
      found->diskFrames = static_cast<std::int64_t>((bytes.size() - at - 8) / blockAlign);
      return found;
    }
    // Chunks are padded to even sizes, so an odd size skips one byte more.
    at += 8 + std::size_t{size} + (size & 1U);
  }
  return std::nullopt;
}

}  // namespace quorvane::test
