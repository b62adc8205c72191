// What a build with dictation switched on hands the coordinator to make its dictation controller:
// the microphone, the source of each take's token and the platform services the controller uses.
#pragma once

#include <memory>

#include "QuorvaneApp/Dictation/DictationConfigProvider.hpp"
#include "QuorvaneApp/Dictation/DictationController.hpp"
#include "QuorvaneCaptureKit/DictationAudioSource.hpp"

namespace quorvane {

struct DictationParts {
  std::shared_ptr<DictationAudioSource> microphone;
  // No service route issues a per-take token, so the application brings its own source of them.
  std::shared_ptr<DictationConfigProvider::TokenSource> tokens;
  DictationController::Dependencies platform;
};

}  // namespace quorvane
