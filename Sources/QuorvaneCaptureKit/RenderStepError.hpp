// A drawing that could not be made into PNG data, named by the step that failed: no bitmap context,
// no image from the bitmap, no PNG data. The glyph and icon renderers throw their own types derived
// from it, so each keeps its name while the steps and their texts stay one list.
#pragma once

#include <exception>

namespace quorvane {

class RenderStepError : public std::exception {
 public:
  enum class Kind { context, image, encode };
  explicit RenderStepError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // The step's name: "context", "image" or "encode".
  const char* what() const noexcept override;
  bool operator==(const RenderStepError& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

}  // namespace quorvane
