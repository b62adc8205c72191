// A visual-effect view: the blurred material behind a panel's content. Headless, it paints its
// material as a translucent dark or light fill, shaped by its mask image when it has one. Main
// thread only.
#pragma once

#include <memory>

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSView.hpp"

namespace quorvane::appkit {

// Materials with the platform's raw values (the heads-up display material is 13).
enum class NSVisualEffectMaterial {
  titlebar = 3,
  selection = 4,
  menu = 5,
  popover = 6,
  sidebar = 7,
  headerView = 10,
  sheet = 11,
  windowBackground = 12,
  hudWindow = 13,
  fullScreenUI = 15,
  toolTip = 17,
  contentBackground = 18,
  underWindowBackground = 21,
  underPageBackground = 22,
};
enum class NSVisualEffectBlendingMode { behindWindow, withinWindow };
enum class NSVisualEffectState { followsWindowActiveState, active, inactive };

class NSVisualEffectView : public NSView {
 public:
  explicit NSVisualEffectView(NSRect frame = {}) : NSView(frame) {}

  NSVisualEffectMaterial material() const { return material_; }
  void setMaterial(NSVisualEffectMaterial material) { material_ = material; }
  NSVisualEffectBlendingMode blendingMode() const { return blendingMode_; }
  void setBlendingMode(NSVisualEffectBlendingMode mode) { blendingMode_ = mode; }
  NSVisualEffectState state() const { return state_; }
  void setState(NSVisualEffectState state) { state_ = state; }
  const std::shared_ptr<NSImage>& maskImage() const { return maskImage_; }
  void setMaskImage(std::shared_ptr<NSImage> image) { maskImage_ = std::move(image); }

  void draw(NSRect dirtyRect, cg::CGContext& context) override;
  std::string kind() const override { return "NSVisualEffectView"; }

 protected:
  void describe(DumpLine& line) const override;

 private:
  NSVisualEffectMaterial material_ = NSVisualEffectMaterial::windowBackground;
  NSVisualEffectBlendingMode blendingMode_ = NSVisualEffectBlendingMode::behindWindow;
  NSVisualEffectState state_ = NSVisualEffectState::followsWindowActiveState;
  std::shared_ptr<NSImage> maskImage_;
};

}  // namespace quorvane::appkit
