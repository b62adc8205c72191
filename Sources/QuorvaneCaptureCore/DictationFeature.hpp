// The build-time switch of hold-to-talk dictation. Off in this build: the application then creates
// no dictation controller, pill, microphone source or event tap, and at launch only logs that
// dictation is switched off. The dictation code is complete and tested all the same.
#pragma once

namespace quorvane {

struct DictationFeature {
  static constexpr bool isAvailable = false;
};

}  // namespace quorvane
