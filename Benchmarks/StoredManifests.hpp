// Manifests as earlier captures leave them in the spool, for the benchmarks that list or scan a
// spool of a thousand: most optional fields present, so each file is as large as real ones get.
#pragma once

#include <string>

#include "QuorvaneCaptureCore/CaptureManifest.hpp"

namespace quorvane::bench {

// A failed upload keeps its error and waits for a retry; a complete one waits for its clean-up,
// which falls weeks after its upload so that no launch under the test clock (May 2024) sweeps it
// before the spool is measured.
inline CaptureSpoolManifest storedManifest(int index, CaptureSpoolManifestState state) {
  CaptureSpoolManifest m;
  m.manifestId = UUID::random();
  m.idempotencyKey = m.manifestId;
  m.bridgeVersion = 9;
  m.createdAt = Date(736000000 + index * 37.25);
  m.updatedAt = m.createdAt.addingTimeInterval(120.5);
  m.state = state;
  m.meetingId = UUID::random();
  m.userId = UUID::random();
  m.calendarId = "primary";
  m.eventId = "evt_" + std::to_string(index);
  m.seriesKey = "series_" + std::to_string(index % 7);
  m.title = "Weekly product sync #" + std::to_string(index);
  m.capturePath = "native-process";
  m.requestedSources = {true, true};
  m.actualSources = {"inactive", "inactive", "inactive"};
  m.audioFilePath =
      "/home/user/.local/share/Quorvane/Captures/" + UUID::random().uuidString() + ".wav";
  m.audioBytes = 57600000 + index;
  m.durationSeconds = 1800.25;
  m.storagePath = "org/" + m.meetingId->lowercaseString() + "/audio.wav";
  if (state == CaptureSpoolManifestState::failed) {
    m.uploadAttempt = 3;
    m.lastError = CaptureSpoolManifestError{"upload_recording", "native_error",
                                            "The network connection was lost.", m.updatedAt, true};
  } else {
    m.uploadAttempt = 1;
    m.uploadedBytes = m.audioBytes.value_or(0);
    m.cleanupAfter = m.updatedAt.addingTimeInterval(30 * 86400);
  }
  return m;
}

}  // namespace quorvane::bench
