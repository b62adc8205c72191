// A 128-bit universally unique identifier. Text form 8-4-4-4-12 hexadecimal, upper case by default
// (the form stored files and the wire carry); parsing accepts either case. A plain value: any
// thread.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil identifier (all zero), so that records holding one can be default-constructed.
  constexpr UUID() = default;
  constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  // A random (version 4) identifier from the system's cryptographic generator. Throws
  // std::system_error if the generator cannot be read.
  static UUID random();
  // Exactly 36 characters in the 8-4-4-4-12 form; nullopt for anything else.
  static std::optional<UUID> fromString(std::string_view text);

  std::string uuidString() const;
  std::string lowercaseString() const;
  constexpr const Bytes& bytes() const { return bytes_; }

  constexpr bool operator==(const UUID&) const = default;
  constexpr auto operator<=>(const UUID&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::UUID> {
  std::size_t operator()(const quorvane::UUID& id) const noexcept;
};
