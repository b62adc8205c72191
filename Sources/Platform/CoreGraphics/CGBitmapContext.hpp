// A bitmap context backed by a Cairo image surface: device RGB, 8 bits per component, premultiplied
// alpha, row length chosen by the library. Core Graphics coordinates apply as they are: the origin
// is the bottom-left pixel corner and y grows upwards. Single-threaded like every context.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "Platform/CoreGraphics/CGContext.hpp"
#include "Platform/CoreGraphics/CGImage.hpp"

namespace quorvane::cg {

class CGBitmapContext final : public CGContext {
 public:
  // nullptr when no context can be made (a zero or oversized side, no memory, or an injected
  // fault), as the platform answers NULL.
  static std::unique_ptr<CGBitmapContext> create(std::size_t width, std::size_t height);
  ~CGBitmapContext() override;

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  // A copy of the pixels so far; nullopt on an injected fault, or when an invalid drawing request
  // has stopped the context from drawing.
  std::optional<CGImage> makeImage() const;

 private:
  struct Impl;
  CGBitmapContext(std::size_t width, std::size_t height, std::unique_ptr<Impl> impl);

  void doSave() override;
  void doRestore() override;
  void doScale(CGFloat sx, CGFloat sy) override;
  void doTranslate(CGFloat tx, CGFloat ty) override;
  void doFill(const CGPath& path, CGPathFillRule rule, const CGGraphicsState& state) override;
  void doStroke(const CGPath& path, const CGGraphicsState& state) override;
  void doClip(CGRect rect) override;
  void doDrawText(const CTLine& line, CGPoint position, const CGGraphicsState& state) override;
  void doDrawImage(const CGImage& image, CGRect rect) override;

  const std::size_t width_;
  const std::size_t height_;
  std::unique_ptr<Impl> impl_;
};

// Faults a test can inject into the bitmap pipeline: no context, no image, no PNG. Process-wide; a
// scope sets them for its lifetime.
class CGFaultInjection {
 public:
  struct Faults {
    bool failContextCreation = false;
    bool failMakeImage = false;
    bool failPNGEncoding = false;
  };
  explicit CGFaultInjection(Faults faults);
  ~CGFaultInjection();
  CGFaultInjection(const CGFaultInjection&) = delete;
  CGFaultInjection& operator=(const CGFaultInjection&) = delete;

  static Faults current();

 private:
  Faults previous_;
};

}  // namespace quorvane::cg
