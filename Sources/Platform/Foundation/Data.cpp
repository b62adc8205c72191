/*
 * Base64 for Data: one encoder produces the standard text, and the URL-safe form is that text with
 * its padding removed and two symbols swapped. Decoding works the other way round. URL-safe text
 * is rewritten to the standard form and handed to one strict decoder, which looks up each symbol
 * in a table built at compile time from the alphabet.
 */
#include "Platform/Foundation/Data.hpp"

#include <array>

namespace quorvane {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Maps each byte to its six-bit value, or to kInvalid for any byte outside the alphabet, "="
// included.
constexpr std::array<std::uint8_t, 256> decodingTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kStandardAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kStandardAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecoding = decodingTable();

std::string encode(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  // Every started group of three bytes yields four symbols, so 4 bytes reserve (4+2)/3*4 = 8
  // characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (const int shift : {18, 12, 6, 0}) text += kStandardAlphabet[group >> shift & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return text;
  // One leftover byte gives two symbols and "==", and two leftover bytes give three symbols and
  // "="; the missing byte counts as zero.
  const std::uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
  text += kStandardAlphabet[group >> 18 & 0x3F];
  text += kStandardAlphabet[group >> 12 & 0x3F];
  text += rest == 2 ? kStandardAlphabet[group >> 6 & 0x3F] : '=';
  text += '=';
  return text;
}

}  // namespace

std::string_view Data::view() const {
  return std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
}

std::string Data::base64EncodedString() const { return encode(bytes_); }

std::string Data::base64URLEncodedString() const {
  std::string text = encode(bytes_);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::optional<Data> Data::fromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view symbols = text.substr(0, text.size() - padding);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (const char c : symbols) {
    const std::uint8_t value = kDecoding[static_cast<unsigned char>(c)];
    if (value == kInvalid) return std::nullopt;  // also a third "=" or one in the middle
    // Keeping 24 bits is enough, since at most 5 bits stay pending after a byte is taken. For
    // example, "AA==" gives 12 bits: one byte, with 4 bits ignored.
    accumulator = (accumulator << 6 | value) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits));
    }
  }
  return Data(std::move(bytes));
}

std::optional<Data> Data::fromBase64URL(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (standard.size() % 4 != 0) standard += '=';
  return fromBase64(standard);
}

}  // namespace quorvane
