// A context that paints nothing and records every fill, stroke, clip and text draw with the path
// and graphics state it was given, in user coordinates: exact geometry for renderer tests.
#pragma once

#include <vector>

#include "Platform/CoreGraphics/CGContext.hpp"

namespace quorvane::test {

struct RecordedOperation {
  enum class Kind { fill, stroke, clip, text, image };
  Kind kind;
  cg::CGPath path;            // fill, stroke
  cg::CGRect clipRect;        // clip; image: where it was drawn
  cg::CGGraphicsState state;  // fill, stroke, text
  cg::CGPoint textPosition;   // text
};

class RecordingContext final : public cg::CGContext {
 public:
  const std::vector<RecordedOperation>& operations() const { return operations_; }
  std::vector<RecordedOperation> operationsOfKind(RecordedOperation::Kind kind) const;
  int saveDepth() const { return depth_; }

 private:
  void doSave() override { ++depth_; }
  void doRestore() override { --depth_; }
  void doScale(cg::CGFloat, cg::CGFloat) override {}
  void doTranslate(cg::CGFloat, cg::CGFloat) override {}
  void doFill(const cg::CGPath& path, cg::CGPathFillRule,
              const cg::CGGraphicsState& state) override;
  void doStroke(const cg::CGPath& path, const cg::CGGraphicsState& state) override;
  void doClip(cg::CGRect rect) override;
  void doDrawText(const cg::CTLine&, cg::CGPoint position,
                  const cg::CGGraphicsState& state) override;
  void doDrawImage(const cg::CGImage&, cg::CGRect rect) override;

  std::vector<RecordedOperation> operations_;
  int depth_ = 0;
};

}  // namespace quorvane::test
