/*
 * Hands the encoded PNG bytes, viewed as characters without a copy, to the standard file system's
 * atomic write.
 */
#include "QuorvaneCaptureKit/PNGFile.hpp"

#include <string_view>

#include "Platform/Foundation/FileSystem.hpp"

namespace quorvane {

void writePNG(const std::filesystem::path& destination, const std::vector<std::uint8_t>& png) {
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  FileSystem::standard()->writeAtomically(destination, bytes, 0644);
}

}  // namespace quorvane
