#include "QuorvaneCapturePersistence/CaptureSpoolKeepers.hpp"

#include <algorithm>
#include <cassert>
#include <set>
#include <utility>

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

bool finished(const CaptureSpoolManifest& manifest) {
  return manifest.state == State::complete || manifest.state == State::discarded;
}

std::string idFileName(const UUID& id) { return id.lowercaseString() + ".json"; }

// The capture that recorded a file made its manifest before anything else could name the file, and
// the order must not hang on the listing: unfinished first, then created first, then the lower-case
// id.
bool keepsBefore(const CaptureSpoolManifest& a, const CaptureSpoolManifest& b) {
  if (finished(a) != finished(b)) return !finished(a);
  if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
  return a.manifestId.lowercaseString() < b.manifestId.lowercaseString();
}

}  // namespace

CaptureSpoolKeepers::CaptureSpoolKeepers(const CaptureSpoolReading& reading)
    : reading_(reading), standing_(reading.manifests.size(), Standing::superseded) {
  judgeStanding();
  chooseKeepers();
}

std::size_t CaptureSpoolKeepers::indexOf(const CaptureSpoolManifestFile& file) const {
  assert(&file >= reading_.manifests.data() &&
         &file < reading_.manifests.data() + reading_.manifests.size());
  return static_cast<std::size_t>(&file - reading_.manifests.data());
}

void CaptureSpoolKeepers::judgeStanding() {
  const std::vector<CaptureSpoolManifestFile>& files = reading_.manifests;
  std::set<std::string, std::less<>> taken;  // manifest file names that hold something
  for (const CaptureSpoolManifestFile& file : files) taken.insert(file.url.filename().native());
  for (const CaptureSpoolUnreadableFile& file : reading_.unreadable) {
    taken.insert(file.url.filename().native());
  }
  std::map<UUID, std::vector<std::size_t>> captures;
  for (std::size_t i = 0; i < files.size(); ++i) captures[files[i].manifest.manifestId].push_back(i);
  for (auto& [id, group] : captures) {
    const std::string own = idFileName(id);
    std::sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      return files[a].url.filename().native() < files[b].url.filename().native();
    });
    const auto ownFile = std::find_if(group.begin(), group.end(), [&](std::size_t i) {
      return files[i].url.filename().native() == own;
    });
    if (ownFile == group.end() && taken.contains(own)) {
      for (const std::size_t i : group) standing_[i] = Standing::waits;
      continue;
    }
    std::size_t stands = ownFile != group.end() ? *ownFile : group.front();
    for (const std::size_t i : group) {
      if (files[i].manifest.updatedAt > files[stands].manifest.updatedAt) stands = i;
    }
    standing_[stands] = Standing::stands;
  }
}

void CaptureSpoolKeepers::chooseKeepers() {
  for (std::size_t i = 0; i < reading_.manifests.size(); ++i) {
    if (standing_[i] == Standing::superseded) continue;
    const CaptureSpoolManifestFile& file = reading_.manifests[i];
    const std::optional<std::string> name = CaptureSpoolManifestStore::recordingName(file.manifest);
    if (!name) continue;
    Named& named = named_[*name];
    ++named.namers;
    if (standing_[i] != Standing::stands) continue;
    if (!named.keeper || keepsBefore(file.manifest, named.keeper->manifest)) named.keeper = &file;
  }
}

CaptureSpoolKeepers::Standing CaptureSpoolKeepers::standing(
    const CaptureSpoolManifestFile& file) const {
  return standing_[indexOf(file)];
}

const CaptureSpoolManifestFile* CaptureSpoolKeepers::keeper(
    const std::string& recordingName) const {
  const auto named = named_.find(recordingName);
  return named == named_.end() ? nullptr : named->second.keeper;
}

bool CaptureSpoolKeepers::keepsItsRecording(const CaptureSpoolManifestFile& file) const {
  if (standing(file) != Standing::stands) return false;
  const std::optional<std::string> name = CaptureSpoolManifestStore::recordingName(file.manifest);
  return !name || keeper(*name) == &file;
}

std::size_t CaptureSpoolKeepers::namers(const std::string& recordingName) const {
  const auto named = named_.find(recordingName);
  std::size_t count = named == named_.end() ? 0 : named->second.namers;
  const auto mayName = [&](const CaptureSpoolUnreadableFile& file) {
    return file.mayName(recordingName);
  };
  if (std::any_of(reading_.unreadable.begin(), reading_.unreadable.end(), mayName)) ++count;
  return count;
}

std::vector<std::filesystem::path> CaptureSpoolKeepers::unnamedRecordings() const {
  std::vector<std::filesystem::path> unnamed;
  for (const std::filesystem::path& recording : reading_.recordings) {
    if (namers(recording.filename().native()) == 0) unnamed.push_back(recording);
  }
  return unnamed;
}

}  // namespace quorvane
