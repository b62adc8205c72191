#include "Platform/Foundation/FileSystem.hpp"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorvane {
namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";

// Hidden, so listings skip a temporary file that a crash left behind; unique within the process
// and, through the process id, across processes writing the same folder. The target's name is cut
// short so that a name near the system's 255-byte limit still leaves room for the suffix.
std::filesystem::path temporarySibling(const std::filesystem::path& path) {
  static std::atomic<unsigned long> counter{0};
  constexpr std::size_t kNameBytesKept = 200;
  const std::string name = "." + path.filename().string().substr(0, kNameBytesKept) +
                           std::string(kTemporaryMarker) + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1));
  return path.parent_path() / name;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// An XDG base folder: only an absolute path counts, as the XDG rules say.
std::filesystem::path fromEnvironment(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return FileSystem::homeDirectory() / fallbackBelowHome;
}

// The folder a user-dirs.dirs line names, as the desktop reads it: `KEY="$HOME/sub"` or
// `KEY="/absolute"`; any other form names nothing.
std::optional<std::filesystem::path> userDirectory(std::string_view line, std::string_view key) {
  if (!line.starts_with(key) || !line.substr(key.size()).starts_with("=\"")) return std::nullopt;
  std::string_view value = line.substr(key.size() + 2);
  const std::size_t end = value.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  value = value.substr(0, end);
  if (value.starts_with('/')) return std::filesystem::path(value);
  if (value == "$HOME") return FileSystem::homeDirectory();
  if (value.starts_with("$HOME/")) return FileSystem::homeDirectory() / value.substr(6);
  return std::nullopt;
}

}  // namespace

FileSystemError::FileSystemError(std::string operation, std::filesystem::path path, int code)
    : operation_(std::move(operation)),
      path_(std::move(path)),
      code_(code),
      description_(operation_ + " " + path_.string() + ": " +
                   std::generic_category().message(code_)) {}

bool FileSystemError::isNotFound() const { return code_ == ENOENT; }

void FileSystem::writeAtomically(const std::filesystem::path& path, std::string_view bytes,
                                 std::uint32_t permissions) {
  const auto discard = [this](const std::filesystem::path& temporary) {
    try {
      doRemoveFile(temporary);
    } catch (const FileSystemError&) {
      // The write's own failure is what the caller needs; a leftover hidden file is skipped by
      // listings and never mistaken for the real one.
    }
  };
  constexpr int kAttempts = 16;
  std::filesystem::path temporary;
  for (int attempt = 1;; ++attempt) {
    temporary = temporarySibling(path);
    try {
      doWriteNewFile(temporary, bytes, permissions);
      break;
    } catch (const FileSystemError& error) {
      // A name taken by a leftover of an earlier process with the same id is skipped, never
      // touched.
      if (error.code() == EEXIST && attempt < kAttempts) continue;
      if (error.code() != EEXIST) discard(temporary);
      throw;
    }
  }
  try {
    // Only the rename replaces the old file, and only with a complete, synced new one.
    doRename(temporary, path);
  } catch (const FileSystemError&) {
    discard(temporary);
    throw;
  }
  // The rename lives in the folder: sync it so the new name survives a power cut.
  doSyncDirectory(folderOf(path));
}

std::string FileSystem::contentsOfFile(const std::filesystem::path& path) const {
  return doReadFile(path);
}

std::string FileSystem::contentsOfRegularFile(const std::filesystem::path& path,
                                              std::uint64_t maxBytes) const {
  return doReadRegularFile(path, maxBytes);
}

void FileSystem::createDirectory(const std::filesystem::path& path, std::uint32_t permissions) {
  if (path.empty()) throw FileSystemError("mkdir", path, ENOENT);  // as mkdir("") answers
  // Walk up to the first existing folder, then create the missing ones top down.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path current = path.lexically_normal(); !current.empty();
       current = current.parent_path()) {
    if (current.filename().empty()) current = current.parent_path();  // a trailing separator
    if (current.empty()) break;
    try {
      if (doAttributes(current, true).type != FileType::directory)
        throw FileSystemError("mkdir", current, ENOTDIR);
      break;
    } catch (const FileSystemError& error) {
      if (!error.isNotFound()) throw;
    }
    missing.push_back(current);
    if (current == current.root_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    try {
      doMakeDirectory(*it, permissions);
    } catch (const FileSystemError& error) {
      // Someone else created it meanwhile: fine, as long as it is a folder.
      if (error.code() != EEXIST || doAttributes(*it, true).type != FileType::directory) throw;
    }
  }
}

void FileSystem::setPermissions(const std::filesystem::path& path, std::uint32_t permissions) {
  doChangePermissions(path, permissions);
}

void FileSystem::removeItem(const std::filesystem::path& path, FolderRemoval folders) {
  if (folders == FolderRemoval::ifEmpty && doAttributes(path, false).type == FileType::directory) {
    doRemoveDirectory(path);
    return;
  }
  doRemoveFile(path);
}

bool FileSystem::fileExists(const std::filesystem::path& path) const {
  try {
    doAttributes(path, true);
    return true;
  } catch (const FileSystemError&) {
    return false;  // a question, not an operation: an unreadable path simply does not exist here
  }
}

FileAttributes FileSystem::attributesOfItem(const std::filesystem::path& path) const {
  return doAttributes(path, false);
}

std::vector<std::string> FileSystem::contentsOfDirectory(const std::filesystem::path& path,
                                                         HiddenEntries hidden) const {
  std::vector<std::string> names = doListDirectory(path);
  if (hidden == HiddenEntries::include) return names;
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  return names;
}

std::optional<AtomicWriteTemporary> FileSystem::atomicWriteTemporary(std::string_view name) {
  // "." + target + kTemporaryMarker + pid + "-" + counter, as temporarySibling makes it.
  if (!name.starts_with('.')) return std::nullopt;
  const std::size_t marker = name.rfind(kTemporaryMarker);
  if (marker == std::string_view::npos || marker < 2) return std::nullopt;
  const std::string_view numbers = name.substr(marker + kTemporaryMarker.size());
  const std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = numbers.substr(0, dash);
  const std::string_view counter = numbers.substr(dash + 1);
  const auto allDigits = [](std::string_view text) {
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!allDigits(pid) || !allDigits(counter) || pid.size() > 9) return std::nullopt;
  return AtomicWriteTemporary{std::string(name.substr(1, marker - 1)), std::stoi(std::string(pid))};
}

bool FileSystem::processExists(int pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::filesystem::path FileSystem::homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int status = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    throw FileSystemError("home folder of", "uid " + std::to_string(::getuid()),
                          status != 0 ? status : ENOENT);
  return found->pw_dir;
}

std::filesystem::path FileSystem::applicationSupportDirectory() {
  return fromEnvironment("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path FileSystem::preferencesDirectory() {
  return fromEnvironment("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path FileSystem::logsDirectory() {
  return fromEnvironment("XDG_STATE_HOME", ".local/state");
}

std::filesystem::path FileSystem::downloadsDirectory() {
  std::ifstream dirs(preferencesDirectory() / "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    if (auto folder = userDirectory(line, "XDG_DOWNLOAD_DIR")) return *folder;
  }
  return homeDirectory() / "Downloads";
}

}  // namespace quorvane
