// What a stored object's digest is compared with: the SHA-256 of a file on disk.
#pragma once

#include <filesystem>
#include <string>

namespace quorvane::test {

// Lower-case hex, as the fake service records a request body's digest.
std::string sha256Hex(const std::filesystem::path& file);

}  // namespace quorvane::test
