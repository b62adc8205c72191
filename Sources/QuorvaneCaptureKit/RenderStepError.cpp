/*
 * Names each failed render step for what().
 */
#include "QuorvaneCaptureKit/RenderStepError.hpp"

namespace quorvane {

const char* RenderStepError::what() const noexcept {
  switch (kind_) {
    case Kind::context:
      return "context";
    case Kind::image:
      return "image";
    case Kind::encode:
      return "encode";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

}  // namespace quorvane
