#include "QuorvaneCaptureKit/RecordingRepair.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "Platform/Foundation/FileHandle.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kRiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr std::uint64_t kChunkHeaderBytes = 8;  // id, size
constexpr std::uint64_t kFormatBytes = 16;      // the PCM part of "fmt "
constexpr std::uint64_t kSizeLimit = std::numeric_limits<std::uint32_t>::max();

// The header the capture writer's audio library writes before the first samples. Its two size
// fields, zero here, change with every block.
constexpr std::string_view kWritersHeader(
    "RIFF\0\0\0\0WAVE"
    "fmt \x10\0\0\0"                        // 16 bytes of format:
    "\x01\0\x01\0\x80\x3e\0\0\x00\x7d\0\0"  // integer PCM, 1 channel, 16 kHz, 32000 bytes/s,
    "\x02\0\x10\0"                          // block align 2, 16 bits
    "data\0\0\0\0",
    44);
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kWritersFormatAt = 20;
constexpr std::size_t kWritersDataSizeAt = 40;
// The RIFF size the library writes when it opens the file, before its first update: it counts
// only "WAVE" and a size field, and comes with a data size of 0.
constexpr std::uint32_t kOpeningRiffSize = 8;

std::uint32_t readLE32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t readLE16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

bool named(const unsigned char* bytes, std::string_view id) {
  return std::memcmp(bytes, id.data(), 4) == 0;
}

// Little-endian, as every size in the header is stored.
void writeLE32At(FileHandle& file, std::uint32_t value, std::uint64_t offset) {
  const std::array<char, 4> bytes{static_cast<char>(value), static_cast<char>(value >> 8),
                                  static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  file.writeAt(std::string_view(bytes.data(), bytes.size()), offset);
}

struct Layout {
  std::uint64_t dataOffset = 0;  // of the first sample
  std::uint32_t riffSize = 0;    // as the header says
  std::uint32_t dataSize = 0;    // as the header says
  std::uint16_t blockAlign = 0;
  std::uint32_t sampleRate = 0;
  bool writersSamples = false;  // the format chunk describes the writer's samples
};

// The writer rewrites both sizes in one header, so its RIFF chunk ends where its data chunk does,
// each field capped as mendingOf writes it past 4 GiB; or the library has not updated its opening
// header yet. A RIFF size reaching past the data chunk counts a chunk or a pad byte after it.
bool endsWithData(const Layout& layout) {
  if (layout.riffSize == kOpeningRiffSize && layout.dataSize == 0) return true;
  const std::uint64_t dataEnd = layout.dataOffset + layout.dataSize;
  return layout.riffSize == std::min(dataEnd - 8, kSizeLimit);
}

bool isWritersFormat(const Layout& layout) { return layout.writersSamples && endsWithData(layout); }

// Walks the chunks by their own sizes up to the data chunk, which a header written in one piece
// always reaches, whatever the RIFF size says.
std::optional<Layout> findLayout(const FileHandle& file, std::uint64_t fileSize) {
  std::array<unsigned char, kRiffHeaderBytes> riff{};
  if (!file.readAt(riff.data(), riff.size(), 0)) return std::nullopt;
  if (!named(riff.data(), "RIFF") || !named(riff.data() + 8, "WAVE")) return std::nullopt;
  Layout layout;
  layout.riffSize = readLE32(riff.data() + 4);
  bool haveFormat = false;
  for (std::uint64_t offset = kRiffHeaderBytes; offset + kChunkHeaderBytes <= fileSize;) {
    std::array<unsigned char, kChunkHeaderBytes> chunk{};
    if (!file.readAt(chunk.data(), chunk.size(), offset)) return std::nullopt;
    const std::uint32_t size = readLE32(chunk.data() + 4);
    if (named(chunk.data(), "fmt ")) {
      std::array<unsigned char, kFormatBytes> format{};
      if (size < kFormatBytes ||
          !file.readAt(format.data(), format.size(), offset + kChunkHeaderBytes)) {
        return std::nullopt;
      }
      layout.sampleRate = readLE32(format.data() + 4);
      layout.writersSamples =
          std::memcmp(format.data(), kWritersHeader.data() + kWritersFormatAt, kFormatBytes) == 0;
      layout.blockAlign = readLE16(format.data() + 12);
      haveFormat = layout.blockAlign > 0 && layout.sampleRate > 0;
    } else if (named(chunk.data(), "data")) {
      if (!haveFormat) return std::nullopt;
      layout.dataOffset = offset + kChunkHeaderBytes;
      layout.dataSize = size;
      return layout;
    }
    offset += kChunkHeaderBytes + size + (size & 1U);
  }
  return std::nullopt;
}

// The two sizes of the writer's header, which change with every block.
bool isSizeField(std::size_t at) {
  return (at >= kRiffSizeAt && at < kRiffSizeAt + 4) || at >= kWritersDataSizeAt;
}

// Whether repair may write the file at all.
bool writable(const Layout& layout, const FileHandle& file) {
  // A file with another name may be one outside the spool that a link in it reaches: it is read
  // as it is and never written.
  return isWritersFormat(layout) && file.linkCount() == 1;
}

// What a file of that layout and size holds, and what repair writes when it may.
struct Mending {
  RecordingRepair repaired;
  bool cutPartialFrame = false;  // a frame the writer had only begun is cut off
  bool writeSizes = false;       // the header's sizes lag or pass the data
  std::uint32_t riffSize = 0;
  std::uint32_t dataSize = 0;
};

Mending mendingOf(const Layout& layout, std::uint64_t size, bool mayWrite) {
  const std::uint64_t present = size - layout.dataOffset;
  const std::uint64_t frames = present / layout.blockAlign;
  Mending mending{.repaired = {.frames = static_cast<std::int64_t>(frames),
                               .sampleRate = static_cast<std::int32_t>(layout.sampleRate),
                               .fileBytes = size,
                               .writersFormat = isWritersFormat(layout)}};
  if (!mayWrite) return mending;
  const std::uint64_t dataBytes = frames * layout.blockAlign;
  mending.cutPartialFrame = dataBytes < present;
  mending.repaired.fileBytes = layout.dataOffset + dataBytes;
  // The fields are 32 bits wide: past 4 GiB they say as much as they can.
  mending.riffSize =
      static_cast<std::uint32_t>(std::min(mending.repaired.fileBytes - 8, kSizeLimit));
  mending.dataSize = static_cast<std::uint32_t>(std::min(dataBytes, kSizeLimit));
  mending.writeSizes = layout.riffSize != mending.riffSize || layout.dataSize != mending.dataSize;
  mending.repaired.changed = mending.cutPartialFrame || mending.writeSizes;
  return mending;
}

}  // namespace

double RecordingRepair::durationSeconds() const {
  return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0;
}

std::optional<RecordingRepair> RecordingRepair::repair(const std::filesystem::path& path) {
  FileHandle file = FileHandle::updatingInPlace(path);
  const std::uint64_t size = file.size();
  const std::optional<Layout> layout = findLayout(file, size);
  if (!layout) return std::nullopt;
  const Mending mending = mendingOf(*layout, size, writable(*layout, file));
  // The data then ends on a frame boundary.
  if (mending.cutPartialFrame) file.truncate(mending.repaired.fileBytes);
  if (mending.writeSizes) {
    writeLE32At(file, mending.riffSize, kRiffSizeAt);
    writeLE32At(file, mending.dataSize, layout->dataOffset - 4);
  }
  if (mending.repaired.changed) file.synchronize();
  return mending.repaired;
}

std::optional<RecordingRepair> RecordingRepair::inspect(const std::filesystem::path& path) {
  const FileHandle file = FileHandle::readingInPlace(path);
  const std::uint64_t size = file.size();
  const std::optional<Layout> layout = findLayout(file, size);
  if (!layout) return std::nullopt;
  return mendingOf(*layout, size, writable(*layout, file)).repaired;
}

bool RecordingRepair::isWritersUnfinishedHeader(const std::filesystem::path& path) {
  const FileHandle file = FileHandle::readingInPlace(path);
  const std::uint64_t size = file.size();
  if (size >= kWritersHeader.size()) return false;
  std::array<char, kWritersHeader.size()> bytes{};
  if (!file.readAt(bytes.data(), size, 0)) return false;
  for (std::size_t at = 0; at < size; ++at) {
    if (!isSizeField(at) && bytes[at] != kWritersHeader[at]) return false;
  }
  return true;
}

}  // namespace quorvane
