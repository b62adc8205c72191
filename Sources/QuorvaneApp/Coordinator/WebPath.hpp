// Paths of the web application that carry an id the service handed out. An id is data, not a path:
// it always lands in exactly one segment, whatever characters it holds. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

class WebPath {
 public:
  // "/meetings/" + the meeting id as one segment.
  static std::string meeting(std::string_view meetingID);
  // "/shares/" + the artifact id as one segment.
  static std::string share(std::string_view artifactID);
  // Every byte but ASCII letters, digits, "-", "_" and "~" percent-encoded (upper-case hex). The
  // dot is encoded too, so an id "." or ".." can never become a dot segment that walks out of its
  // section.
  static std::string segment(std::string_view id);
};

}  // namespace quorvane
