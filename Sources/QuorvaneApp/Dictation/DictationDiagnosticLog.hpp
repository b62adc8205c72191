// The dictation diagnostics log: a small plain-text file of dictation events that a user can send
// along with a problem report. Each entry is the time of its append in UTC with whole seconds
// ("2026-05-01T09:30:00Z"), two spaces, the line exactly as given and a line feed; a line holding
// line feeds spans several lines of the file and only its first carries the time. Lines describe
// events and counts, never dictated text. Once the file grows past 262144 bytes it is cut to its
// last 131072 bytes, wherever that cut falls.
//
// The log never fails its callers: a write returns at once and the file work runs later on the
// log's own serial queue, in call order; a folder or file that cannot be written loses that line
// and nothing is reported. Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane {

class FileSystem;
class SerialQueue;

class DictationDiagnosticLog {
 public:
  static constexpr std::uint64_t kTrimThresholdBytes = 262144;
  static constexpr std::uint64_t kTrimmedSizeBytes = 131072;
  static constexpr std::size_t kServerTextCharacterLimit = 300;

  // The process-wide log's file: the logs folder + "Quorvane/dictation.log", fixed on first use.
  static const std::filesystem::path& url();
  // Queues `line` on the process-wide log.
  static void write(std::string line);
  // Text that comes from the server, made fit for one log line: at most 300 characters (user-
  // perceived), followed by "…" when it was longer, with every control character escaped so it
  // cannot end the line or forge another.
  static std::string serverText(std::string_view text);

  // The log that write() feeds; it lives until the process exits, writing what was queued first.
  static DictationDiagnosticLog& shared();

  // A log of its own over `file`.
  explicit DictationDiagnosticLog(std::filesystem::path file);
  // Writes every line queued so far, then stops the queue.
  ~DictationDiagnosticLog();
  DictationDiagnosticLog(const DictationDiagnosticLog&) = delete;
  DictationDiagnosticLog& operator=(const DictationDiagnosticLog&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // Queues one line for appending.
  void append(std::string line);
  // Returns once every line queued before the call has been handled. Requires: not called from the
  // log's queue. For tests and shutdown; the application never waits on the log.
  void flush();

 private:
  const std::filesystem::path file_;
  // Taken at construction, so the file system outlives the shared log's queue at process exit: its
  // last lines are written while static objects are being destroyed.
  const std::shared_ptr<FileSystem> fileSystem_;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace quorvane
