// Who keeps each recording of the spool, judged on one reading of it. Settling at launch, the
// sweep, the upload card, Retry and Show in Finder all ask this one rule, so a copied, stale,
// finished or damaged manifest can neither take a recording from the capture that still needs it
// nor bring it back twice.
//
// First, which file stands for each capture. Copies of a manifest file under other names (a backup
// or sync tool, a person's copy) carry the same manifestId. The file of the id is the capture's own
// record: whenever it holds that capture it stands, however its copies are dated (one taken while
// the clock ran ahead is dated after all the capture did since). Only while the capture has no
// readable file of its id does a copy stand for it: the one furthest along (finished, complete or
// discarded, before unfinished), then the one updated last, then the first file name. The other
// files are superseded: each goes by its own file name, the recording untouched. While the file
// of the id holds something else (a file this build cannot read, or another capture), none of the
// copies can be told from it and they wait: nothing is done for them, though they still name
// their recordings.
//
// Then, of the standing manifests naming one recording (CaptureSpoolManifestStore::recordingName),
// the keeper: the capture that still needs the file, so among the unfinished ones (any state but
// complete and discarded) the one created first, ties by lower-case manifest id; only when none is
// unfinished, the same among the finished ones. Only the keeper's recording is repaired, offered,
// uploaded, revealed or removed.
//
// A value made for one question or one launch step: it points into the reading, which must outlive
// it and stay unchanged meanwhile. Any thread; never throws.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"

namespace quorvane {

class CaptureSpoolKeepers {
 public:
  enum class Standing { stands, superseded, waits };

  explicit CaptureSpoolKeepers(const CaptureSpoolReading& reading);

  // Requires: `file` is one of the reading's manifests.
  Standing standing(const CaptureSpoolManifestFile& file) const;
  // The standing manifest that keeps the recording of that name; null when none names it.
  const CaptureSpoolManifestFile* keeper(std::string_view recordingName) const;
  // Whether a standing `file` keeps the recording it names (true when it names none). False for
  // a superseded or waiting one.
  bool keepsItsRecording(const CaptureSpoolManifestFile& file) const;
  // How many manifests of the reading that stand or wait name the recording, counting once more
  // when a file this build cannot read may name it.
  std::size_t namers(std::string_view recordingName) const;
  // A recording of the reading that no standing or waiting manifest names, with the files this
  // build cannot read that may name it: only when there are none is it nobody's.
  struct UnnamedRecording {
    std::filesystem::path url;
    std::vector<const CaptureSpoolUnreadableFile*> mayBeNamedBy;  // into the reading
  };
  // Those recordings, in file-name order.
  std::vector<UnnamedRecording> unnamedRecordings() const;

 private:
  std::size_t indexOf(const CaptureSpoolManifestFile& file) const;
  void judgeStanding();
  // Every manifest file name of the reading, readable or not: made on first use.
  const std::set<std::string_view>& takenNames(std::optional<std::set<std::string_view>>& taken,
                                               const std::vector<std::string_view>& names) const;
  void chooseKeepers();

  const CaptureSpoolReading& reading_;
  std::vector<Standing> standing_;  // by index in reading_.manifests
  // The recording each manifest names (CaptureSpoolManifestStore::recordingName), by index.
  std::vector<std::optional<std::string>> recordingNames_;
  struct Named {
    const CaptureSpoolManifestFile* keeper = nullptr;
    std::size_t namers = 0;
  };
  std::map<std::string, Named, std::less<>> named_;
};

}  // namespace quorvane
