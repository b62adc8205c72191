// Brings the header of a WAV recording whose writer was killed into line with the samples on disk.
// The capture writer rewrites the header after every block it appends, so a process that dies
// between the two leaves RIFF and data sizes that lag the samples; a reader then loses the tail, or
// refuses a file whose header never got past its first form. The repair counts the whole frames the
// data chunk holds, cuts off a partial frame, and writes both sizes.
//
// Mending is right only for what the writer makes: its one format, and its data chunk as the
// file's last chunk, so that every byte after the data's start is a sample. Another program's file
// found where a recording is looked for may carry a chunk after its samples, a pad byte after odd
// data, or frames of another size: the same mending would corrupt it, so it is only inspected.
//
// Runs on the caller's thread; the file must not be open for writing anywhere. Throws
// FileSystemError when the file cannot be opened, read, written or synced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvane {

struct RecordingRepair {
  std::int64_t frames = 0;  // whole frames from the data chunk's start to the end of the file
  std::int32_t sampleRate = 0;
  std::uint64_t fileBytes = 0;  // the file's size after the call: on disk unless repair wrote it
  bool changed = false;         // repair: whether it wrote the file; inspect: whether repair would
  // Whether the header is the capture writer's own: 16 kHz, one channel, 16-bit integer PCM, and
  // a RIFF size that claims nothing after the data chunk. Only such a file is ever written.
  bool writersFormat = false;

  // Seconds of audio the file holds.
  double durationSeconds() const;

  // None when the file holds no readable format and data chunk at all (a writer killed before its
  // first header was complete): nothing was recorded, and the file is left as it is. Writes only a
  // file in the writer's format with one name: a file with more than one hard link may be one
  // outside the spool, and writing it would change it under its other names too.
  static std::optional<RecordingRepair> repair(const std::filesystem::path& file);
  // What repair would answer, with the file left as it is (opened for reading only, never through
  // a symbolic link).
  static std::optional<RecordingRepair> inspect(const std::filesystem::path& file);
  // Whether the file holds the beginning of the writer's 44-byte header and nothing more (an empty
  // file included): a capture killed while the audio library wrote its first header, which holds
  // no samples and has no format and data chunk for inspect to read. The two size fields are not
  // compared: the library writes the header more than once, with other sizes each time. Opened for
  // reading only, never through a symbolic link; throws FileSystemError, as inspect does, when the
  // file cannot be opened or read, so a missing file is told apart from another program's.
  static bool isWritersUnfinishedHeader(const std::filesystem::path& file);

  bool operator==(const RecordingRepair&) const = default;
};

}  // namespace quorvane
