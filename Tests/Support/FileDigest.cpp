/*
 * Reads the whole file as binary bytes, hashes them with OpenSSL's SHA-256 and returns the 32-byte
 * sum as 64 lowercase hex characters.
 */
#include "Support/FileDigest.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

namespace quorvane::test {

std::string sha256Hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), sum, &size, EVP_sha256(), nullptr);
  std::ostringstream hex;
  for (unsigned int i = 0; i < size; ++i) {
    // setw applies to each insertion, so every byte takes two characters: 0x0a prints as 0a.
    hex << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(sum[i]);
  }
  return hex.str();
}

}  // namespace quorvane::test
