/*
 * Records each drawing call in order as a RecordedOperation instead of painting it, so tests can
 * inspect fills, strokes, clips, text and images.
 */
#include "Support/RecordingContext.hpp"

namespace quorvane::test {

// Copies matching operations in their recorded order; an empty result means there were none of
// that kind.
std::vector<RecordedOperation> RecordingContext::operationsOfKind(
    RecordedOperation::Kind kind) const {
  std::vector<RecordedOperation> found;
  for (const RecordedOperation& op : operations_) {
    if (op.kind == kind) found.push_back(op);
  }
  return found;
}

// The fill rule is not kept, so even-odd and winding fills record alike.
void RecordingContext::doFill(const cg::CGPath& path, cg::CGPathFillRule,
                              const cg::CGGraphicsState& state) {
  operations_.push_back({RecordedOperation::Kind::fill, path, {}, state, {}});
}

void RecordingContext::doStroke(const cg::CGPath& path, const cg::CGGraphicsState& state) {
  operations_.push_back({RecordedOperation::Kind::stroke, path, {}, state, {}});
}

void RecordingContext::doClip(cg::CGRect rect) {
  operations_.push_back({RecordedOperation::Kind::clip, {}, rect, {}, {}});
}

void RecordingContext::doDrawText(const cg::CTLine&, cg::CGPoint position,
                                  const cg::CGGraphicsState& state) {
  operations_.push_back({RecordedOperation::Kind::text, {}, {}, state, position});
}

void RecordingContext::doDrawImage(const cg::CGImage&, cg::CGRect rect) {
  // No state is passed in, so the context's current state() is stored.
  operations_.push_back({RecordedOperation::Kind::image, {}, rect, state(), {}});
}

}  // namespace quorvane::test
