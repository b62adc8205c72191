/*
 * Gives each media-capture type its textual form; a value outside the three enumerators leaves the
 * switch and answers "unknown".
 */
#include "Platform/WebKit/WKUIDelegate.hpp"

namespace quorvane::webkit {

const char* describe(WKMediaCaptureType type) {
  switch (type) {
    case WKMediaCaptureType::camera:
      return "camera";
    case WKMediaCaptureType::microphone:
      return "microphone";
    case WKMediaCaptureType::cameraAndMicrophone:
      return "cameraAndMicrophone";
  }
  return "unknown";
}

}  // namespace quorvane::webkit
