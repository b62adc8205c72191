// Whether this process may capture system audio, found by trying to create a throw-away global
// process tap. Synchronous on the calling thread; no state; never fails.
#pragma once

#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane {

class SystemAudioPermission {
 public:
  SystemAudioPermission() = delete;

  // granted when a private global tap excluding nothing could be created (it is destroyed at once),
  // otherwise denied; never any other status.
  static MacPermissionStatus probe();
};

}  // namespace quorvane
