/*
 * Checks an answer's body against the UTF-8 rules and cuts a well-formed body down to the prefix
 * an error carries. utf8 walks the bytes one sequence at a time with sequenceLength, and
 * errorPrefix builds on utf8.
 */
#include "QuorvaneApp/Service/ResponseText.hpp"

#include <cstdint>

#include "Platform/Foundation/Text.hpp"

namespace quorvane {
namespace {

// The length of the well-formed sequence starting at `at`, or 0 (overlong forms, surrogates and
// code points above U+10FFFF are ill-formed).
std::size_t sequenceLength(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // Leads 0xC0 and 0xC1 fall to the else branch, since they could only start overlong two-byte
  // forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 needs a second byte from A0 on (lower is overlong); ED allows at most 9F, so ED A0 80 (a
    // surrogate) is refused.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 needs a second byte from 90 on (lower is overlong); F4 allows at most 8F, keeping the
    // code point within U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the body counts as ill-formed.
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::optional<std::string> ResponseText::utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequenceLength(bytes, at);
    // One ill-formed sequence makes the whole body absent.
    if (length == 0) return std::nullopt;
    at += length;
  }
  return std::string(bytes);
}

std::string ResponseText::errorPrefix(std::string_view bytes) {
  const std::optional<std::string> text = utf8(bytes);
  return text ? Text::prefix(*text, kErrorBodyCharacters) : std::string();
}

}  // namespace quorvane
