// Brings the header of a WAV recording whose writer was killed into line with the samples on disk.
// The capture writer rewrites the header after every block it appends, so a process that dies
// between the two leaves RIFF and data sizes that lag the samples; a reader then loses the tail, or
// refuses a file whose header never got past its first form. The repair counts the whole frames the
// data chunk holds, cuts off a partial frame, and writes both sizes.
//
// Only for recordings the capture writer made: the data chunk is the file's last chunk. Runs on the
// caller's thread; the file must not be open for writing anywhere. Throws FileSystemError when the
// file cannot be opened, read, written or synced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvane {

struct RecordingRepair {
  std::int64_t frames = 0;  // whole frames in the data chunk, all of them announced by the header
  std::int32_t sampleRate = 0;
  std::uint64_t fileBytes = 0;  // the file's size after the repair
  bool changed = false;         // whether the header or the size had to change

  // Seconds of audio the file holds.
  double durationSeconds() const;

  // None when the file holds no readable format and data chunk at all (a writer killed before its
  // first header was complete): nothing was recorded, and the file is left as it is. A file with
  // more than one hard link is only inspected, as `inspect` does: writing it would change the file
  // under its other names too.
  static std::optional<RecordingRepair> repair(const std::filesystem::path& file);
  // What repair would find, with the file left as it is (opened for reading only, never through a
  // symbolic link): `changed` says whether a repair would change it.
  static std::optional<RecordingRepair> inspect(const std::filesystem::path& file);

  bool operator==(const RecordingRepair&) const = default;
};

}  // namespace quorvane
