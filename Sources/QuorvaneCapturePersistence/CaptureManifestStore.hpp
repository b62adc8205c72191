// The capture spool: one private folder holding one JSON manifest per capture beside that capture's
// audio file. The store saves a manifest whole and atomically, reads one or all of them back,
// removes a finished capture's files once its manifest is eligible for clean-up, and scans the
// folder for recovery.
//
// A store is a small value made for one or a few calls: it keeps nothing in memory, owns no thread
// and runs every operation synchronously on the caller's thread (any thread). Reading operations
// never create the folder; save creates it. Failures pass through unchanged: FileSystemError from
// the file manager, JSONCodingError from the coders, and the store's own
// CaptureSpoolManifestStoreError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "QuorvaneCaptureCore/CaptureManifest.hpp"

namespace quorvane {

// A manifest file (extension "json") that cannot be read or decoded.
struct CaptureSpoolUnreadableManifest {
  std::filesystem::path url;
  bool operator==(const CaptureSpoolUnreadableManifest&) const = default;
};

// An audio file in the folder that no readable manifest names.
struct CaptureSpoolOrphanAudio {
  std::filesystem::path url;
  bool operator==(const CaptureSpoolOrphanAudio&) const = default;
};

// One entry of the recovery scan: a decoded manifest, an unreadable manifest file or orphan audio.
using CaptureSpoolRecoveryItem =
    std::variant<CaptureSpoolManifest, CaptureSpoolUnreadableManifest, CaptureSpoolOrphanAudio>;

struct CaptureSpoolRecoveryReport {
  // One item per manifest file in file-name order, then the orphan audio files in file-name order.
  std::vector<CaptureSpoolRecoveryItem> items;

  // The decoded manifests, in item order.
  std::vector<CaptureSpoolManifest> manifests() const;
  // The orphan audio files, in item order.
  std::vector<std::filesystem::path> recoverableOrphanAudio() const;

  bool operator==(const CaptureSpoolRecoveryReport&) const = default;
};

// The manifests one listing decoded, by file, with the size and modification time each file had, so
// the next listing of the same folder decodes only what is new or changed. Owned by its caller,
// used on one thread at a time.
struct CaptureSpoolManifestCache {
  struct Entry {
    std::uint64_t size = 0;
    Date modificationDate;
    // Whether the file was already older than the file system's timestamp step when it was read:
    // only then does any later write show as a newer time, so only then is a matching stat proof
    // that the file is unchanged.
    bool settled = false;
    // Absent for a file that could not be read or decoded.
    std::optional<CaptureSpoolManifest> manifest;
  };
  // By file name.
  std::unordered_map<std::string, Entry> entries;
};

// A manifest as one reading of the spool found it: the file it was read from and what it says. The
// file is the manifest's own (`<lower-case id>.json`) or a copy of it under another name, which a
// backup or sync tool or a person may leave; every change made for it goes to this file alone.
struct CaptureSpoolManifestFile {
  std::filesystem::path url;
  CaptureSpoolManifest manifest;
  bool operator==(const CaptureSpoolManifestFile&) const = default;
};

// A manifest file this build cannot read or decode (damaged, over the size limit, a newer version's
// state word, not a plain file). What it may name is judged from its bytes.
struct CaptureSpoolUnreadableFile {
  std::filesystem::path url;
  // Absent when even the bytes cannot be read: it may then name anything.
  std::optional<std::string> bytes;
  // Whether it may name the recording of that name: its bytes hold the name, or are unknown.
  bool mayName(std::string_view recordingName) const;
  bool operator==(const CaptureSpoolUnreadableFile&) const = default;
};

// One reading of the spool folder, from one listing: the questions a launch, a card and its
// actions ask of the spool are answered from it.
struct CaptureSpoolReading {
  // Every readable manifest with its file, earliest createdAt first (ties in listing order).
  std::vector<CaptureSpoolManifestFile> manifests;
  // In file-name order.
  std::vector<CaptureSpoolUnreadableFile> unreadable;
  // The entries named like recordings (`.wav`), whatever they are, in file-name order.
  std::vector<std::filesystem::path> recordings;
  // Every recording name the manifests and recordings held when the spool was read, with the files
  // of `unreadable` that may name it, by index, ascending: read() searches the bytes of each file
  // once for all of them. Empty in a reading put together otherwise.
  std::map<std::string, std::vector<std::size_t>, std::less<>> namedInUnreadable{};

  // The files of `unreadable` that may name the recording of that name (see mayName), in
  // file-name order; a name namedInUnreadable does not hold is searched for in each file.
  std::vector<const CaptureSpoolUnreadableFile*> unreadableNaming(
      std::string_view recordingName) const;
};

// A manifest's audioFilePath judged by the rule every action on a recording follows. The path names
// the plain `.wav` file of the same name directly inside the spool folder, whatever folder it wrote
// down: the spool reached by another spelling, moved or copied elsewhere still finds its own
// recordings, and a damaged manifest can name nothing outside it. Never the lock file, a manifest,
// a symbolic link, a folder or a FIFO, and never a path holding a NUL (the system would open
// another file than the text names). Anything else names no recording the spool may repair,
// remove, offer, upload or reveal.
struct CaptureSpoolRecordingCheck {
  // The recording as a child of the folder, when the path names a usable one.
  std::optional<std::filesystem::path> url;
  // Why the path names no usable recording, naming the path; empty when `url` is set.
  std::string problem;
  bool operator==(const CaptureSpoolRecordingCheck&) const = default;
};

class CaptureSpoolManifestStoreError : public std::exception {
 public:
  enum class Kind { refusingToDeleteUnresolvedManifest };

  static CaptureSpoolManifestStoreError refusingToDeleteUnresolvedManifest(
      const UUID& manifestId, CaptureSpoolManifestState state);

  Kind kind() const { return kind_; }
  const UUID& manifestId() const { return manifestId_; }
  CaptureSpoolManifestState state() const { return state_; }
  // "Refusing to remove unresolved capture manifest <UPPER-CASE UUID> in <state>."
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const CaptureSpoolManifestStoreError& other) const {
    return kind_ == other.kind_ && manifestId_ == other.manifestId_ && state_ == other.state_;
  }

 private:
  CaptureSpoolManifestStoreError(Kind kind, const UUID& manifestId,
                                 CaptureSpoolManifestState state);

  Kind kind_;
  UUID manifestId_;
  CaptureSpoolManifestState state_;
  std::string description_;
};

class CaptureSpoolManifestStore {
 public:
  // Touches nothing on disk.
  explicit CaptureSpoolManifestStore(
      std::filesystem::path directoryURL,
      std::shared_ptr<FileSystem> fileManager = FileSystem::standard());

  // "<Application Support>/<bundle identifier>/Captures". Creates the Application Support folder
  // when it is absent (throws FileSystemError when that fails), but neither folder below it.
  static std::filesystem::path defaultDirectoryURL(FileSystem& fileManager,
                                                   std::string_view bundleIdentifier);

  const std::filesystem::path& directoryURL() const { return directoryURL_; }
  // "<folder>/<id in lower case>.json"; inside the file the id stays upper case.
  std::filesystem::path manifestURL(const UUID& manifestId) const;

  // Prepares the folder (created with 0700 for every folder it creates, narrowed to 0700 every
  // time), encodes the manifest (pretty-printed, sorted keys) and replaces its file atomically. An
  // encoding or write failure leaves the previous file as it was.
  void save(const CaptureSpoolManifest& manifest) const;
  // Writes the manifest into the file it was read from, atomically, as save does: a copy under
  // another name stays a copy and the file of its id is left as it is.
  void save(const CaptureSpoolManifestFile& file) const;
  // Reads only a plain file of a manifest's size: anything else named like the manifest fails with
  // FileSystemError instead of hanging on a FIFO or reading a device without end.
  CaptureSpoolManifest load(const UUID& manifestId) const;
  // Every readable manifest, earliest createdAt first (ties in listing order); files that cannot be
  // read or decoded, and whatever is named like a manifest without being a plain file of a
  // manifest's size, are skipped silently. Empty when the folder does not exist; throws only when
  // it cannot be listed.
  std::vector<CaptureSpoolManifest> loadAllManifests() const;
  // The same list, decoding only the files the cache holds no settled entry for with the same size
  // and modification time; the cache then holds exactly the files this listing saw.
  std::vector<CaptureSpoolManifest> loadAllManifests(CaptureSpoolManifestCache& cache) const;
  // The spool as one listing finds it, decoding through the cache as loadAllManifests does; the
  // bytes of the files that cannot be decoded (as the decode read them, or read afresh when the
  // cache spared it) are searched once for every recording name the reading holds. Empty when the
  // folder does not exist; throws only when it cannot be listed.
  CaptureSpoolReading read(CaptureSpoolManifestCache& cache) const;
  // Every manifest file in file-name order, then the audio files that no readable manifest names
  // (a manifest names the file of the same name in the folder, as checkRecording reads it).
  CaptureSpoolRecoveryReport recoveryReport() const;
  // Removes the manifest's audio file when checkRecording accepts the path, then the manifest's
  // file (`file.url`, never the file of its id when that is another), when the manifest is
  // eligible for clean-up; missing files are no error, and whatever else the path names is left
  // as it is. A removal cut short leaves the manifest, never a recording without it. A folder at
  // either path fails with FileSystemError (removal never recurses). Throws
  // refusingToDeleteUnresolvedManifest when not eligible.
  void removeIfCleanupEligible(const CaptureSpoolManifestFile& file, Date at) const;
  // The same for the manifest in the file of its id.
  void removeIfCleanupEligible(const CaptureSpoolManifest& manifest, Date at) const;
  // Whether `audioFilePath` names a usable recording in this folder, and why not. Never throws: a
  // path that cannot be examined is not usable.
  CaptureSpoolRecordingCheck checkRecording(std::string_view audioFilePath) const;
  // The name of the spool's file that checkRecording looks at for `audioFilePath`, read from the
  // text alone; absent for a path that can name no recording. Two manifests name the same recording
  // exactly when these are equal.
  static std::optional<std::string> recordingName(std::string_view audioFilePath);
  // The same for the manifest's audioFilePath; absent when it names none.
  static std::optional<std::string> recordingName(const CaptureSpoolManifest& manifest);
  // Whether a file of the spool is named as the capture writer names its recordings: the upper-case
  // text of a UUID and ".wav". A recording no manifest names is the writer's only when so named.
  static bool isWritersRecordingName(std::string_view fileName);
  // Removes the hidden temporary manifest files that saves cut short by a crash left behind. Two
  // processes may share the folder, so only a temporary whose writing process is gone, or that
  // was last written more than a minute before `now`, counts as stale: a save in progress is never
  // touched. Nothing but a manifest's temporary file is removed; one that cannot be examined or
  // removed is left. Nothing happens when the folder does not exist; throws only when it cannot be
  // listed.
  void removeStaleTemporaryManifests(Date now) const;

 private:
  void prepareDirectory() const;
  // Prepares the folder, encodes the manifest and replaces `fileName` in it atomically.
  void write(const CaptureSpoolManifest& manifest, std::string_view fileName) const;
  std::vector<std::filesystem::path> contents() const;
  std::vector<std::filesystem::path> manifestFileURLs() const;
  // The manifest files in file-name order; the recordings (`.wav`) too, into `recordings`, when
  // asked for. Of manifests created at the same time, the order then does not hang on the listing.
  std::vector<std::filesystem::path> sortedManifestFileURLs(
      std::vector<std::filesystem::path>* recordings) const;
  // The last segment of a stored path, once dot segments are gone; absent for a path holding a NUL
  // or naming no file.
  static std::optional<std::string> fileNameIn(std::string_view path);
  std::filesystem::path normalFolder() const;
  std::filesystem::path standardized(const std::filesystem::path& path) const;
  // `undecoded`, when given, receives the bytes of a file that was read but not decoded.
  std::optional<CaptureSpoolManifest> readManifest(
      const std::filesystem::path& url, std::optional<std::string>* undecoded = nullptr) const;
  // The listing behind loadAllManifests(cache) and read: the decoded manifests with their files,
  // and the manifest files that could not be decoded, with their bytes when this listing read
  // them. Requires: `urls` in file-name order.
  std::vector<CaptureSpoolManifestFile> listManifests(
      const std::vector<std::filesystem::path>& urls, CaptureSpoolManifestCache& cache,
      std::vector<CaptureSpoolUnreadableFile>& undecodable) const;
  // `undecoded`: as readManifest gives it, when the file is read.
  void refresh(CaptureSpoolManifestCache::Entry& entry, const std::filesystem::path& url,
               const FileAttributes& attributes, Date settledBefore,
               std::optional<std::string>& undecoded) const;

  std::filesystem::path directoryURL_;
  std::shared_ptr<FileSystem> fileManager_;
};

}  // namespace quorvane
