// The system's cryptographically secure random generator. Any thread.
#pragma once

#include <cstdint>
#include <span>

#include "Platform/Security/SecItemStore.hpp"

namespace quorvane::security {

// Fills `bytes` from the system generator. errSecSuccess, or a failure status (then `bytes` must
// not be used: there is no weaker fallback).
[[nodiscard]] OSStatus SecRandomCopyBytes(std::span<std::uint8_t> bytes);

}  // namespace quorvane::security
