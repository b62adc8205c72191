/*
 * Converts 16-byte identifiers to and from the 36-character 8-4-4-4-12 hexadecimal text, makes
 * random version 4 identifiers from getrandom, and hashes them with FNV-1a. Formatting and parsing
 * share one layout: a dash goes before bytes 4, 6, 8 and 10, which puts the dashes at text
 * positions 8, 13, 18 and 23.
 */
#include "Platform/Foundation/UUID.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace quorvane {
namespace {

constexpr std::size_t kTextLength = 36;

// Each byte takes two characters, so bytes 0 to 3 fill positions 0 to 7 and the first dash lands
// at 8; the other dashes follow the same way.
constexpr bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Answers -1 for any character outside 0-9, a-f and A-F, which fromString takes as a rejection.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string format(const UUID::Bytes& bytes, const char* digits) {
  std::string text;
  text.reserve(kTextLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The dashes split the bytes into groups of 4, 2, 2, 2 and 6.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    // The high nibble is written first, so 0x4F becomes "4F" with the upper-case digits.
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

void fillRandom(UUID::Bytes& bytes) {
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so the loop goes on from where it stopped; an EINTR
  // retries, and any other error throws.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
}

}  // namespace

UUID UUID::random() {
  Bytes bytes;
  fillRandom(bytes);
  // Keeps the low nibble of byte 6 and sets its high nibble to 4, then forces the top two bits of
  // byte 8 to binary 10.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
  if (text.size() != kTextLength) return std::nullopt;
  Bytes bytes{};
  std::size_t byte = 0;
  // i steps by 1 over a dash and by 2 over a hex pair; dashes and pairs tile the 36 characters
  // exactly, so text[i + 1] stays in range and exactly 16 bytes are written.
  for (std::size_t i = 0; i < kTextLength;) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return UUID(bytes);
}

std::string UUID::uuidString() const { return format(bytes_, "0123456789ABCDEF"); }

std::string UUID::lowercaseString() const { return format(bytes_, "0123456789abcdef"); }

}  // namespace quorvane

std::size_t std::hash<quorvane::UUID>::operator()(const quorvane::UUID& id) const noexcept {
  std::size_t h = 1469598103934665603ULL;  // FNV-1a over the 16 bytes
  // Each byte is XORed in before the multiply, so the same bytes in another order hash
  // differently.
  for (std::uint8_t b : id.bytes()) h = (h ^ b) * 1099511628211ULL;
  return h;
}
