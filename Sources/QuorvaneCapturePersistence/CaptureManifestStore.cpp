#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <utility>

#include "Platform/Foundation/JSONCoding.hpp"
#include "QuorvaneCapturePersistence/NameSearch.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFolderPermissions = 0700;
// Private like the folder that shields it.
constexpr std::uint32_t kManifestPermissions = 0600;
constexpr std::string_view kManifestExtension = ".json";
// Longer than any save takes: a temporary this old belongs to no save in progress.
constexpr double kStaleTemporaryAgeSeconds = 60;
// The coarsest modification-time step of the file systems a spool lives on.
constexpr double kTimestampStepSeconds = 2;
// Far beyond any manifest: a few kilobytes, or a few megabytes when a calendar handed a title of
// that size (kept even when the service refused it). A larger file named like one is not one.
constexpr std::uint64_t kManifestByteLimit = 16 << 20;
// The kind of file the capture writer records.
constexpr std::string_view kRecordingExtension = ".wav";
constexpr std::array<std::string_view, 5> kAudioExtensions = {".wav", ".m4a", ".caf", ".aiff",
                                                              ".mp3"};

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Earliest createdAt first; stable, so equal times keep the listing order.
void sortByCreation(std::vector<CaptureSpoolManifest>& manifests) {
  std::stable_sort(manifests.begin(), manifests.end(),
                   [](const CaptureSpoolManifest& a, const CaptureSpoolManifest& b) {
                     return a.createdAt < b.createdAt;
                   });
}

// The last segment, read in place: sorting a large spool must not build a path per comparison.
std::string_view fileNameOf(const fs::path& url) {
  const std::string_view path = url.native();
  return path.substr(path.rfind('/') + 1);
}

// By file name; UTF-8 byte order is the order of Unicode scalar values. Stable, so equal names keep
// the listing order.
void sortByFileName(std::vector<fs::path>& urls) {
  std::stable_sort(urls.begin(), urls.end(), [](const fs::path& a, const fs::path& b) {
    return fileNameOf(a) < fileNameOf(b);
  });
}

bool isManifestFile(const fs::path& url) { return url.extension() == kManifestExtension; }

// A stored path as a log line can show it: a NUL would cut the line short.
std::string printable(std::string_view path) {
  std::string text;
  for (const char c : path) {
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  return text;
}

bool isAudioFile(const fs::path& url) {
  const std::string extension = lowercased(url.extension().string());
  return std::find(kAudioExtensions.begin(), kAudioExtensions.end(), extension) !=
         kAudioExtensions.end();
}

// Which files of the reading that cannot be decoded may name each recording name the reading
// holds. Each file's bytes are searched once, for all the names at a time: asked name by name, a
// launch would search every file once per recording in the spool.
void searchUnreadable(CaptureSpoolReading& reading) {
  if (reading.unreadable.empty()) return;
  auto& named = reading.namedInUnreadable;
  for (const fs::path& recording : reading.recordings) {
    named.try_emplace(recording.filename().native());
  }
  for (const CaptureSpoolManifestFile& file : reading.manifests) {
    if (std::optional<std::string> name = CaptureSpoolManifestStore::recordingName(file.manifest)) {
      named.try_emplace(std::move(*name));
    }
  }
  std::vector<std::string_view> names;
  std::vector<std::vector<std::size_t>*> namers;  // by index in `names`
  for (auto& [name, files] : named) {
    names.push_back(name);
    namers.push_back(&files);
  }
  const NameSearch search(names, kRecordingExtension);
  for (std::size_t i = 0; i < reading.unreadable.size(); ++i) {
    const std::optional<std::string>& bytes = reading.unreadable[i].bytes;
    if (!bytes) {
      for (std::vector<std::size_t>* files : namers) files->push_back(i);  // may name anything
      continue;
    }
    for (const std::size_t found : search.namesIn(*bytes)) namers[found]->push_back(i);
  }
}

}  // namespace

bool CaptureSpoolUnreadableFile::mayName(std::string_view recordingName) const {
  return !bytes || bytes->find(recordingName) != std::string::npos;
}

std::vector<const CaptureSpoolUnreadableFile*> CaptureSpoolReading::unreadableNaming(
    std::string_view recordingName) const {
  std::vector<const CaptureSpoolUnreadableFile*> files;
  if (const auto searched = namedInUnreadable.find(recordingName);
      searched != namedInUnreadable.end()) {
    for (const std::size_t i : searched->second) files.push_back(&unreadable[i]);
    return files;
  }
  for (const CaptureSpoolUnreadableFile& file : unreadable) {
    if (file.mayName(recordingName)) files.push_back(&file);
  }
  return files;
}

std::vector<CaptureSpoolManifest> CaptureSpoolRecoveryReport::manifests() const {
  std::vector<CaptureSpoolManifest> result;
  for (const CaptureSpoolRecoveryItem& item : items) {
    if (const auto* manifest = std::get_if<CaptureSpoolManifest>(&item))
      result.push_back(*manifest);
  }
  return result;
}

std::vector<fs::path> CaptureSpoolRecoveryReport::recoverableOrphanAudio() const {
  std::vector<fs::path> result;
  for (const CaptureSpoolRecoveryItem& item : items) {
    if (const auto* orphan = std::get_if<CaptureSpoolOrphanAudio>(&item))
      result.push_back(orphan->url);
  }
  return result;
}

CaptureSpoolManifestStoreError::CaptureSpoolManifestStoreError(Kind kind, const UUID& manifestId,
                                                               CaptureSpoolManifestState state)
    : kind_(kind),
      manifestId_(manifestId),
      state_(state),
      description_("Refusing to remove unresolved capture manifest " + manifestId.uuidString() +
                   " in " + std::string(rawValue(state)) + ".") {}

CaptureSpoolManifestStoreError CaptureSpoolManifestStoreError::refusingToDeleteUnresolvedManifest(
    const UUID& manifestId, CaptureSpoolManifestState state) {
  return CaptureSpoolManifestStoreError(Kind::refusingToDeleteUnresolvedManifest, manifestId,
                                        state);
}

// The folder as paths are compared with it: absolute, without dot segments or a trailing separator.
fs::path CaptureSpoolManifestStore::normalFolder() const {
  fs::path folder = fs::absolute(directoryURL_).lexically_normal();
  return folder.has_filename() ? folder : folder.parent_path();
}

// A path the folder's manifests or listing name, as the spool reads it: a relative one counts from
// the folder (never from the process's working folder, which has nothing to do with the spool), dot
// segments are removed and symbolic links left alone.
fs::path CaptureSpoolManifestStore::standardized(const fs::path& path) const {
  return (normalFolder() / path).lexically_normal();
}

CaptureSpoolManifestStore::CaptureSpoolManifestStore(fs::path directoryURL,
                                                     std::shared_ptr<FileSystem> fileManager)
    : directoryURL_(std::move(directoryURL)), fileManager_(std::move(fileManager)) {}

fs::path CaptureSpoolManifestStore::defaultDirectoryURL(FileSystem& fileManager,
                                                        std::string_view bundleIdentifier) {
  const fs::path applicationSupport = FileSystem::applicationSupportDirectory();
  fileManager.createDirectory(applicationSupport);
  return applicationSupport / bundleIdentifier / "Captures";
}

fs::path CaptureSpoolManifestStore::manifestURL(const UUID& manifestId) const {
  return directoryURL_ / (manifestId.lowercaseString() + std::string(kManifestExtension));
}

void CaptureSpoolManifestStore::prepareDirectory() const {
  fileManager_->createDirectory(directoryURL_, kFolderPermissions);
  // Also narrows a folder that already existed with wider permissions.
  fileManager_->setPermissions(directoryURL_, kFolderPermissions);
}

void CaptureSpoolManifestStore::save(const CaptureSpoolManifest& manifest) const {
  write(manifest, manifestURL(manifest.manifestId).filename().native());
}

void CaptureSpoolManifestStore::save(const CaptureSpoolManifestFile& file) const {
  // By its name in this folder: whatever folder the url was spelled with, nothing is written
  // outside the spool.
  write(file.manifest, file.url.filename().native());
}

void CaptureSpoolManifestStore::write(const CaptureSpoolManifest& manifest,
                                      std::string_view fileName) const {
  prepareDirectory();
  // Encoded before anything is written: a manifest JSON cannot hold leaves the old file in place.
  const std::string bytes =
      JSONEncoder(JSONEncoder::OutputFormatting::prettyPrintedSortedKeys).encode(manifest);
  fileManager_->writeAtomically(directoryURL_ / fileName, bytes, kManifestPermissions);
}

CaptureSpoolManifest CaptureSpoolManifestStore::load(const UUID& manifestId) const {
  const std::string bytes =
      fileManager_->contentsOfRegularFile(manifestURL(manifestId), kManifestByteLimit);
  return JSONDecoder().decode<CaptureSpoolManifest>(bytes);
}

std::vector<fs::path> CaptureSpoolManifestStore::contents() const {
  std::vector<fs::path> urls;
  for (const std::string& name : fileManager_->contentsOfDirectory(directoryURL_)) {
    urls.push_back(directoryURL_ / name);
  }
  return urls;
}

std::vector<fs::path> CaptureSpoolManifestStore::sortedManifestFileURLs(
    std::vector<fs::path>* recordings) const {
  // Sorted as names, before any path is built: a spool holds thousands of entries.
  std::vector<std::string> names = fileManager_->contentsOfDirectory(directoryURL_);
  std::sort(names.begin(), names.end());
  std::vector<fs::path> urls;
  for (const std::string& name : names) {
    if (name.ends_with(kManifestExtension)) {
      urls.push_back(directoryURL_ / name);
    } else if (recordings && name.ends_with(kRecordingExtension)) {
      recordings->push_back(directoryURL_ / name);
    }
  }
  return urls;
}

std::vector<fs::path> CaptureSpoolManifestStore::manifestFileURLs() const {
  std::vector<fs::path> urls = contents();
  std::erase_if(urls, [](const fs::path& url) { return !isManifestFile(url); });
  return urls;
}

// Absent when the file cannot be read or decoded: one bad file never fails a scan.
std::optional<CaptureSpoolManifest> CaptureSpoolManifestStore::readManifest(
    const fs::path& url, std::optional<std::string>* undecoded) const {
  std::string bytes;
  try {
    bytes = fileManager_->contentsOfRegularFile(url, kManifestByteLimit);
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
  try {
    return JSONDecoder().decode<CaptureSpoolManifest>(bytes);
  } catch (const JSONCodingError&) {
    if (undecoded) *undecoded = std::move(bytes);
    return std::nullopt;
  }
}

std::vector<CaptureSpoolManifest> CaptureSpoolManifestStore::loadAllManifests() const {
  if (!fileManager_->fileExists(directoryURL_)) return {};
  std::vector<CaptureSpoolManifest> manifests;
  for (const fs::path& url : manifestFileURLs()) {
    if (std::optional<CaptureSpoolManifest> manifest = readManifest(url)) {
      manifests.push_back(std::move(*manifest));
    }
  }
  sortByCreation(manifests);
  return manifests;
}

std::vector<CaptureSpoolManifest> CaptureSpoolManifestStore::loadAllManifests(
    CaptureSpoolManifestCache& cache) const {
  if (!fileManager_->fileExists(directoryURL_)) {
    cache.entries.clear();
    return {};
  }
  std::vector<CaptureSpoolUnreadableFile> undecodable;
  std::vector<CaptureSpoolManifest> manifests;
  for (CaptureSpoolManifestFile& file :
       listManifests(sortedManifestFileURLs(nullptr), cache, undecodable)) {
    manifests.push_back(std::move(file.manifest));
  }
  return manifests;
}

CaptureSpoolReading CaptureSpoolManifestStore::read(CaptureSpoolManifestCache& cache) const {
  if (!fileManager_->fileExists(directoryURL_)) {
    cache.entries.clear();
    return {};
  }
  CaptureSpoolReading reading;
  reading.manifests =
      listManifests(sortedManifestFileURLs(&reading.recordings), cache, reading.unreadable);
  for (CaptureSpoolUnreadableFile& file : reading.unreadable) {
    if (file.bytes) continue;  // read by this listing
    try {
      file.bytes = fileManager_->contentsOfRegularFile(file.url, kManifestByteLimit);
    } catch (const FileSystemError&) {
      // Not a plain file of a manifest's size, or gone: what it names cannot be told.
    }
  }
  searchUnreadable(reading);
  return reading;
}

std::vector<CaptureSpoolManifestFile> CaptureSpoolManifestStore::listManifests(
    const std::vector<fs::path>& urls, CaptureSpoolManifestCache& cache,
    std::vector<CaptureSpoolUnreadableFile>& undecodable) const {
  // The real clock, not an injected one: the file system stamps its times from it.
  const Date settledBefore = Date::now().addingTimeInterval(-kTimestampStepSeconds);
  std::unordered_map<std::string, CaptureSpoolManifestCache::Entry> seen;
  seen.reserve(cache.entries.size());
  std::vector<CaptureSpoolManifestFile> manifests;
  for (const fs::path& url : urls) {
    FileAttributes attributes;
    try {
      attributes = fileManager_->attributesOfItem(url);
    } catch (const FileSystemError&) {
      continue;  // gone since the listing, or not to be examined: skipped like an unreadable file
    }
    if (attributes.type != FileType::regular) {  // named like a manifest, but not one
      undecodable.push_back({url, std::nullopt});
      continue;
    }
    // Moved over whole, so a listing that changes nothing allocates no entry.
    auto kept = cache.entries.extract(url.filename().native());
    CaptureSpoolManifestCache::Entry& entry = kept.empty()
                                                  ? seen[url.filename().native()]
                                                  : seen.insert(std::move(kept)).position->second;
    std::optional<std::string> undecoded;
    refresh(entry, url, attributes, settledBefore, undecoded);
    if (entry.manifest) {
      manifests.push_back({url, *entry.manifest});
    } else {
      undecodable.push_back({url, std::move(undecoded)});
    }
  }
  cache.entries = std::move(seen);
  std::stable_sort(manifests.begin(), manifests.end(),
                   [](const CaptureSpoolManifestFile& a, const CaptureSpoolManifestFile& b) {
                     return a.manifest.createdAt < b.manifest.createdAt;
                   });
  return manifests;
}

// The stat comes before the read, so a write in between leaves a newer file than the entry says
// and the next listing reads it again.
void CaptureSpoolManifestStore::refresh(CaptureSpoolManifestCache::Entry& entry,
                                        const fs::path& url, const FileAttributes& attributes,
                                        Date settledBefore,
                                        std::optional<std::string>& undecoded) const {
  if (entry.settled && entry.size == attributes.size &&
      entry.modificationDate == attributes.modificationDate) {
    return;
  }
  entry = CaptureSpoolManifestCache::Entry{.size = attributes.size,
                                           .modificationDate = attributes.modificationDate,
                                           .settled = attributes.modificationDate < settledBefore,
                                           .manifest = readManifest(url, &undecoded)};
}

CaptureSpoolRecoveryReport CaptureSpoolManifestStore::recoveryReport() const {
  if (!fileManager_->fileExists(directoryURL_)) return {};
  // One listing and one decode per manifest: the scan runs at launch over every stored capture.
  const std::vector<fs::path> urls = contents();
  std::vector<fs::path> manifestURLs;
  std::vector<fs::path> audioURLs;
  for (const fs::path& url : urls) {
    if (isManifestFile(url)) manifestURLs.push_back(url);
    if (isAudioFile(url)) audioURLs.push_back(url);
  }
  sortByFileName(manifestURLs);
  sortByFileName(audioURLs);

  // The audio of every readable manifest, whatever its state, is spoken for.
  CaptureSpoolRecoveryReport report;
  std::set<std::string> referencedAudio;
  for (const fs::path& url : manifestURLs) {
    std::optional<CaptureSpoolManifest> manifest = readManifest(url);
    if (!manifest) {
      report.items.emplace_back(CaptureSpoolUnreadableManifest{url});
      continue;
    }
    if (manifest->audioFilePath) {
      if (std::optional<std::string> name = fileNameIn(*manifest->audioFilePath))
        referencedAudio.insert(std::move(*name));
    }
    report.items.emplace_back(std::move(*manifest));
  }
  for (const fs::path& url : audioURLs) {
    if (referencedAudio.contains(url.filename().native())) continue;
    report.items.emplace_back(CaptureSpoolOrphanAudio{url});
  }
  return report;
}

void CaptureSpoolManifestStore::removeIfCleanupEligible(const CaptureSpoolManifestFile& file,
                                                        Date at) const {
  const CaptureSpoolManifest& manifest = file.manifest;
  if (!manifest.isCleanupEligible(at)) {
    throw CaptureSpoolManifestStoreError::refusingToDeleteUnresolvedManifest(manifest.manifestId,
                                                                             manifest.state);
  }
  // The recording first: a removal cut short (a failure, a kill, a power loss) then leaves the
  // finished manifest, which the next launch removes again, never a recording that no manifest
  // names, which a launch would offer and upload once more as one of its own. A damaged manifest
  // may name any path: what it names outside the folder, or in it but not as a plain file,
  // belongs to no capture of this spool and stays.
  if (manifest.audioFilePath) {
    if (const std::optional<fs::path> audio = checkRecording(*manifest.audioFilePath).url) {
      fileManager_->removeItem(*audio);
    }
  }
  const fs::path url = directoryURL_ / file.url.filename();
  if (fileManager_->fileExists(url)) fileManager_->removeItem(url);
}

void CaptureSpoolManifestStore::removeIfCleanupEligible(const CaptureSpoolManifest& manifest,
                                                        Date at) const {
  removeIfCleanupEligible(CaptureSpoolManifestFile{manifestURL(manifest.manifestId), manifest}, at);
}

std::optional<std::string> CaptureSpoolManifestStore::fileNameIn(std::string_view path) {
  // A NUL ends the path for the system, so the file opened would not be the one the text names.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  // The last segment as it stands, unless dot segments or a trailing separator make normalising
  // matter: a launch asks this of every stored manifest several times.
  const std::string_view last = path.substr(path.rfind('/') + 1);
  if (!last.empty() && last != "." && last != "..") return std::string(last);
  const fs::path name = fs::path(path).lexically_normal().filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name.native();
}

std::optional<std::string> CaptureSpoolManifestStore::recordingName(
    std::string_view audioFilePath) {
  std::optional<std::string> name = fileNameIn(audioFilePath);
  // As the extension of a path: a name that is only the extension (".wav") is a hidden file's.
  if (!name || name->size() <= kRecordingExtension.size() ||
      !name->ends_with(kRecordingExtension)) {
    return std::nullopt;
  }
  return name;
}

std::optional<std::string> CaptureSpoolManifestStore::recordingName(
    const CaptureSpoolManifest& manifest) {
  if (!manifest.audioFilePath) return std::nullopt;
  return recordingName(*manifest.audioFilePath);
}

bool CaptureSpoolManifestStore::isWritersRecordingName(std::string_view fileName) {
  if (!fileName.ends_with(kRecordingExtension)) return false;
  const std::string_view stem = fileName.substr(0, fileName.size() - kRecordingExtension.size());
  const std::optional<UUID> id = UUID::fromString(stem);
  return id && id->uuidString() == stem;
}

// Only the spool's own entry of the name is ever looked at: the folder a manifest wrote down may be
// this one by another spelling (a symbolic link on the way), the one the spool was moved or copied
// from, or anything a damaged manifest says; none of those is acted on.
CaptureSpoolRecordingCheck CaptureSpoolManifestStore::checkRecording(
    std::string_view audioFilePath) const {
  const auto refused = [audioFilePath](std::string_view why) {
    return CaptureSpoolRecordingCheck{.url = std::nullopt,
                                      .problem = printable(audioFilePath) + " " + std::string(why)};
  };
  if (audioFilePath.find('\0') != std::string_view::npos) return refused("holds a NUL character");
  const std::optional<std::string> name = recordingName(audioFilePath);
  if (!name) return refused("is not a recording of the capture writer (a .wav file)");
  const fs::path url = directoryURL_ / *name;
  const bool writtenHere = standardized(audioFilePath).parent_path() == normalFolder();
  FileAttributes attributes;
  try {
    attributes = fileManager_->attributesOfItem(url);
  } catch (const FileSystemError& error) {
    if (!error.isNotFound()) return refused("cannot be examined: " + error.description());
    return refused(writtenHere ? "does not exist"
                               : "is not a file directly inside the capture folder, which holds "
                                 "no file of that name");
  }
  switch (attributes.type) {
    case FileType::regular:
      return CaptureSpoolRecordingCheck{.url = url, .problem = {}};
    case FileType::symbolicLink:
      return refused("is a symbolic link");
    case FileType::directory:
      return refused("is a folder");
    case FileType::other:
      break;
  }
  return refused("is not a regular file");
}

void CaptureSpoolManifestStore::removeStaleTemporaryManifests(Date now) const {
  if (!fileManager_->fileExists(directoryURL_)) return;
  const Date staleBefore = now.addingTimeInterval(-kStaleTemporaryAgeSeconds);
  for (const std::string& name :
       fileManager_->contentsOfDirectory(directoryURL_, HiddenEntries::include)) {
    const std::optional<AtomicWriteTemporary> temporary = FileSystem::atomicWriteTemporary(name);
    if (!temporary || !temporary->targetName.ends_with(kManifestExtension)) continue;
    const fs::path url = directoryURL_ / name;
    try {
      const FileAttributes attributes = fileManager_->attributesOfItem(url);
      if (attributes.type != FileType::regular) continue;
      const bool writerGone = !FileSystem::processExists(temporary->pid);
      if (!writerGone && !(attributes.modificationDate < staleBefore)) continue;
      fileManager_->removeItem(url);
    } catch (const FileSystemError&) {
      // Renamed into place or removed by its writer meanwhile, or not removable now: a later
      // launch looks again.
    }
  }
}

}  // namespace quorvane
