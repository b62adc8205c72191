#include "QuorvaneCapturePersistence/CaptureSpoolKeepers.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

bool finished(const CaptureSpoolManifest& manifest) {
  return manifest.state == State::complete || manifest.state == State::discarded;
}

std::string idFileName(const UUID& id) { return id.lowercaseString() + ".json"; }

// The last segment of a url, read in place: a launch asks it of every manifest file.
std::string_view fileNameOf(const std::filesystem::path& url) {
  const std::string_view path = url.native();
  return path.substr(path.rfind('/') + 1);
}

// Of copies with no file of their id: a finished capture before an unfinished one, as no move
// leaves complete or discarded, then the one updated last. Unfinished states are not ranked: they
// draw no line (failed is entered from every step, and a Retry leaves it for queued again), so
// only the time tells which of two unfinished copies came later.
bool furtherAlong(const CaptureSpoolManifest& a, const CaptureSpoolManifest& b) {
  if (finished(a) != finished(b)) return finished(a);
  return a.updatedAt > b.updatedAt;
}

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
  std::vector<std::string_view> names;  // of the files, by index
  names.reserve(files.size());
  for (const CaptureSpoolManifestFile& file : files) names.push_back(fileNameOf(file.url));
  // By capture, then by file name: each capture's files are one run, in name order.
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const UUID& idA = files[a].manifest.manifestId;
    const UUID& idB = files[b].manifest.manifestId;
    return idA != idB ? idA < idB : names[a] < names[b];
  });
  std::optional<std::set<std::string_view>> taken;  // made only when a capture lacks its own file
  for (auto run = order.begin(); run != order.end();) {
    const UUID& id = files[*run].manifest.manifestId;
    const auto end = std::find_if(run, order.end(), [&](std::size_t i) {
      return files[i].manifest.manifestId != id;
    });
    const std::string own = idFileName(id);
    const auto ownFile = std::find_if(run, end, [&](std::size_t i) { return names[i] == own; });
    if (ownFile == end && takenNames(taken, names).contains(own)) {
      for (auto i = run; i != end; ++i) standing_[*i] = Standing::waits;
      run = end;
      continue;
    }
    // The file of the id stands whatever its copies say and however they are dated: one taken
    // while the clock ran ahead is dated after all the capture did since.
    std::size_t stands = ownFile != end ? *ownFile : *run;
    for (auto i = run; ownFile == end && i != end; ++i) {
      if (furtherAlong(files[*i].manifest, files[stands].manifest)) stands = *i;
    }
    standing_[stands] = Standing::stands;
    run = end;
  }
}

const std::set<std::string_view>& CaptureSpoolKeepers::takenNames(
    std::optional<std::set<std::string_view>>& taken,
    const std::vector<std::string_view>& names) const {
  if (taken) return *taken;
  taken.emplace(names.begin(), names.end());
  for (const CaptureSpoolUnreadableFile& file : reading_.unreadable) {
    taken->insert(fileNameOf(file.url));
  }
  return *taken;
}

void CaptureSpoolKeepers::chooseKeepers() {
  recordingNames_.reserve(reading_.manifests.size());
  for (const CaptureSpoolManifestFile& file : reading_.manifests) {
    recordingNames_.push_back(CaptureSpoolManifestStore::recordingName(file.manifest));
  }
  for (std::size_t i = 0; i < reading_.manifests.size(); ++i) {
    if (standing_[i] == Standing::superseded || !recordingNames_[i]) continue;
    const CaptureSpoolManifestFile& file = reading_.manifests[i];
    Named& named = named_[*recordingNames_[i]];
    ++named.namers;
    if (standing_[i] != Standing::stands) continue;
    if (!named.keeper || keepsBefore(file.manifest, named.keeper->manifest)) named.keeper = &file;
  }
}

CaptureSpoolKeepers::Standing CaptureSpoolKeepers::standing(
    const CaptureSpoolManifestFile& file) const {
  return standing_[indexOf(file)];
}

const CaptureSpoolManifestFile* CaptureSpoolKeepers::keeper(std::string_view recordingName) const {
  const auto named = named_.find(recordingName);
  return named == named_.end() ? nullptr : named->second.keeper;
}

bool CaptureSpoolKeepers::keepsItsRecording(const CaptureSpoolManifestFile& file) const {
  const std::size_t index = indexOf(file);
  if (standing_[index] != Standing::stands) return false;
  const std::optional<std::string>& name = recordingNames_[index];
  return !name || keeper(*name) == &file;
}

std::size_t CaptureSpoolKeepers::namers(std::string_view recordingName) const {
  const auto named = named_.find(recordingName);
  std::size_t count = named == named_.end() ? 0 : named->second.namers;
  if (!reading_.unreadableNaming(recordingName).empty()) ++count;
  return count;
}

std::vector<CaptureSpoolKeepers::UnnamedRecording> CaptureSpoolKeepers::unnamedRecordings() const {
  std::vector<UnnamedRecording> unnamed;
  for (const std::filesystem::path& recording : reading_.recordings) {
    const std::string_view name = fileNameOf(recording);
    if (named_.contains(name)) continue;
    unnamed.push_back({recording, reading_.unreadableNaming(name)});
  }
  return unnamed;
}

}  // namespace quorvane
