#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"

#include <cassert>
#include <cmath>
#include <ctime>
#include <future>
#include <optional>
#include <utility>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Text.hpp"

namespace quorvane {
namespace {

// The internet date-time in UTC with whole seconds, as the platform's default ISO 8601 formatter
// writes it.
std::string timestamp(Date now) {
  const auto seconds = static_cast<std::time_t>(std::floor(now.timeIntervalSince1970()));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Appends one entry, then trims the file once it has passed the threshold. The log is a plain
// append-only file, not a record that must survive whole, so it is written in place rather than
// atomically, and the trim rewrites through the open handle and then cuts the file to the tail's
// length: a bare rewrite from offset 0 would leave the old bytes behind the new end.
void appendEntry(FileSystem& fileSystem, const std::filesystem::path& file, const std::string& entry) {
  try {
    fileSystem.createDirectory(file.parent_path());
  } catch (const FileSystemError&) {
    // A folder that cannot be made shows up below as a file that cannot be opened or created.
  }
  try {
    std::optional<FileHandle> handle = FileHandle::forUpdating(file);
    if (!handle) {
      FileHandle created = FileHandle::creating(file, 0600);
      created.append(entry);
      created.close();
      return;
    }
    handle->append(entry);
    if (handle->size() > DictationDiagnosticLog::kTrimThresholdBytes) {
      const std::string contents = handle->readAll();
      handle->replaceContents(std::string_view(contents).substr(
          contents.size() - DictationDiagnosticLog::kTrimmedSizeBytes));
    }
    handle->close();
  } catch (const FileSystemError&) {
    // The log never fails its callers and reports nothing: this line is lost, the next one starts
    // over.
  }
}

}  // namespace

const std::filesystem::path& DictationDiagnosticLog::url() {
  static const std::filesystem::path file =
      FileSystem::logsDirectory() / "Quorvane" / "dictation.log";
  return file;
}

void DictationDiagnosticLog::write(std::string line) { shared().append(std::move(line)); }

std::string DictationDiagnosticLog::serverText(std::string_view text) {
  std::string kept = Text::prefix(text, kServerTextCharacterLimit);
  const bool cut = kept.size() < text.size();
  std::string escaped = Text::escapingControlCharacters(kept);
  if (cut) escaped += "…";
  return escaped;
}

DictationDiagnosticLog& DictationDiagnosticLog::shared() {
  static DictationDiagnosticLog log(url());
  return log;
}

DictationDiagnosticLog::DictationDiagnosticLog(std::filesystem::path file)
    : file_(std::move(file)),
      fileSystem_(FileSystem::standard()),
      queue_(std::make_unique<SerialQueue>(std::string(Bundle::kMainBundleIdentifier) +
                                           ".dictation.diaglog")) {}

DictationDiagnosticLog::~DictationDiagnosticLog() = default;

void DictationDiagnosticLog::append(std::string line) {
  queue_->async([file = &file_, fileSystem = fileSystem_, line = std::move(line)] {
    appendEntry(*fileSystem, *file, timestamp(Date::now()) + "  " + line + "\n");
  });
}

void DictationDiagnosticLog::flush() {
  assert(!queue_->isCurrent());
  std::promise<void> done;
  std::future<void> handled = done.get_future();
  queue_->async([&done] { done.set_value(); });
  handled.wait();
}

}  // namespace quorvane
