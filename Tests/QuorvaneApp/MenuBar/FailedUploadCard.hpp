#pragma once

#include <string>
#include <utility>

#include "QuorvaneCaptureCore/UploadRecapModel.hpp"

namespace quorvane::test {

// A card for a half-hour recording whose upload failed an eighth of the way, with Retry offered.
inline MacUploadCardSnapshot failedUploadCard(
    std::string id = "5f0c1d2e-aaaa-bbbb-cccc-000000000001") {
  return {.id = std::move(id),
          .title = "Weekly sync",
          .durationSeconds = 1834,
          .phase = MacUploadPhase::failed,
          .progress = 0.125,
          .localFilePath = "/home/me/.local/share/Quorvane/Spool/a.wav",
          .retryAvailable = true};
}

}  // namespace quorvane::test
