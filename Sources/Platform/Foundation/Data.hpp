// A byte buffer value, with the Base64 texts the service and the sign-in exchange use. Encoding
// never fails; decoding is strict and answers absent rather than guessing. A plain value: any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

class Data {
 public:
  Data() = default;
  explicit Data(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit Data(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // The same bytes as characters, for file and text interfaces; valid while the value is unchanged.
  std::string_view view() const;
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  // Standard alphabet (A-Z a-z 0-9 + /) with "=" padding.
  std::string base64EncodedString() const;
  // URL-safe alphabet ("-" and "_" for "+" and "/") without padding.
  std::string base64URLEncodedString() const;

  // Standard alphabet only: no blanks or line breaks, a length that is a multiple of 4, and "="
  // only as the last one or two characters. Unused low bits of the last symbol are ignored.
  static std::optional<Data> fromBase64(std::string_view text);
  // URL-safe text as tokens carry it: "-" and "_" are read as "+" and "/", missing padding is
  // supplied, then the text is read as strictly as `fromBase64` (so a length of 4n+1 is refused).
  static std::optional<Data> fromBase64URL(std::string_view text);

  bool operator==(const Data&) const = default;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quorvane
