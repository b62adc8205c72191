/*
 * Builds web paths that put a service id into exactly one percent-encoded path segment.
 */
#include "QuorvaneApp/Coordinator/WebPath.hpp"

namespace quorvane {
namespace {

bool keptAsIs(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '~';
}

}  // namespace

std::string WebPath::meeting(std::string_view meetingID) {
  return "/meetings/" + segment(meetingID);
}

std::string WebPath::share(std::string_view artifactID) { return "/shares/" + segment(artifactID); }

std::string WebPath::segment(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Only a lower bound: each encoded byte takes three characters, so the string can grow past it.
  encoded.reserve(id.size());
  for (const char each : id) {
    const auto byte = static_cast<unsigned char>(each);
    if (keptAsIs(byte)) {
      encoded.push_back(each);
      continue;
    }
    // A space, byte 0x20, becomes %20: the high nibble 2 and the low nibble 0 each index kHex.
    encoded.push_back('%');
    encoded.push_back(kHex[byte >> 4]);
    encoded.push_back(kHex[byte & 0x0F]);
  }
  return encoded;
}

}  // namespace quorvane
