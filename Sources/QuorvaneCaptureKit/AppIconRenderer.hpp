// Draws the application icon from code (a rounded accent tile carrying the six-bar waveform in ink)
// and writes it as an icon-set folder of ten PNG files. No shared mutable state; any thread.
#pragma once

#include <cstddef>
#include <filesystem>

#include "Platform/CoreGraphics/CGContext.hpp"
#include "QuorvaneCaptureKit/RenderStepError.hpp"

namespace quorvane {

class AppIconRenderer {
 public:
  AppIconRenderer() = delete;

  class IconError : public RenderStepError {
   public:
    using RenderStepError::RenderStepError;
  };

  // Draws the icon into the square (0, 0, size, size).
  static void draw(cg::CGContext& ctx, cg::CGFloat size);

  // Creates the folder (with intermediate folders) and writes "icon_16x16.png" …
  // "icon_512x512@2x.png" into it. The first failure ends the run: files written before it stay,
  // later ones are not written. Throws IconError or the file system's error.
  static void writeIconset(const std::filesystem::path& folder);
};

}  // namespace quorvane
