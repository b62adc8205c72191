// The upload card: the content of the small "Quorvane" utility panel that the coordinator shows
// when a recording's upload failed and its audio is still on disk (and keeps current, off screen,
// while the recording is queued or uploading). It draws the recording's title and phase, its
// duration, the upload progress, whether the local audio is safe, and Retry and Show in Finder
// buttons that hand back the id of the card they were pressed on.
//
// Held by `std::shared_ptr` (the coordinator and its panel); main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/NSControl.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSViewController.hpp"
#include "QuorvaneCaptureCore/UploadRecapModel.hpp"

namespace quorvane {

class UploadRecapCardController : public appkit::NSViewController {
 public:
  // Each is called synchronously with the id of the card whose button was pressed.
  struct Callbacks {
    std::function<void(std::string cardID)> onRetryUpload;
    std::function<void(std::string cardID)> onShowInFinder;
  };

  static std::shared_ptr<UploadRecapCardController> create(Callbacks callbacks);
  explicit UploadRecapCardController(Callbacks callbacks);

  const std::optional<MacUploadCardPresentation>& card() const { return card_; }
  // Resolves the snapshot into the card and redraws (once the view is loaded).
  void update(const MacUploadCardSnapshot& upload);
  // Forgets the card and leaves an empty, hidden view.
  void clear();

 protected:
  void loadView() override;

 private:
  void render();
  void performAction(const appkit::NSControl& sender) const;

  const Callbacks callbacks_;
  const std::shared_ptr<appkit::NSStackView> root_;
  std::optional<MacUploadCardPresentation> card_;
};

}  // namespace quorvane
