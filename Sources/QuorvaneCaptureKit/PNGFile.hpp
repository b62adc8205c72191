// The renderers' final step: writing an encoded PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorvane {

// Writes the file whole and atomically (mode 0644); the file system's error passes through.
void writePNG(const std::filesystem::path& destination, const std::vector<std::uint8_t>& png);

}  // namespace quorvane
