// What the native capture state means for the surfaces: the capture path to show, which panels
// ought to be visible, a warning about a lost recording source, and the capture conditions every
// icon and page state is drawn from (five of them re-derived from the state). Values only; any
// thread.
#pragma once

#include <optional>
#include <string>

#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane {

struct MacCapturePresentation {
  MacResolvedCapturePath capturePath = MacResolvedCapturePath::nativeProcess;
  bool hudVisible = false;
  bool uploadCardVisible = false;
  bool recapCardVisible = false;
  std::optional<std::string> sourceWarning;
  CaptureConditions conditions;

  bool operator==(const MacCapturePresentation&) const = default;

  static MacCapturePresentation resolve(const MacCaptureState& state);
};

}  // namespace quorvane
