#include "Platform/Security/SecRandom.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace quorvane::security {

OSStatus SecRandomCopyBytes(std::span<std::uint8_t> bytes) {
  // OpenSSL's generator is seeded from the kernel and reseeds itself; RAND_bytes reports a failure
  // rather than handing out weak bytes.
  std::span<std::uint8_t> rest = bytes;
  while (!rest.empty()) {
    const std::size_t chunk = std::min<std::size_t>(rest.size(), INT_MAX);
    if (RAND_bytes(rest.data(), static_cast<int>(chunk)) != 1) return errSecAllocate;
    rest = rest.subspan(chunk);
  }
  return errSecSuccess;
}

}  // namespace quorvane::security
