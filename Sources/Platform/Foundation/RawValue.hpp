// Enumerations whose cases stand for fixed texts (raw values), as files, the wire and the page
// spell them. Each is an `enum class E` with `std::string_view rawValue(E)` beside it and an
// `eFromRaw` function built on `caseWithRawValue`: an exact, case-sensitive match, no trimming.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane {

template <class E, std::size_t N>
std::optional<E> caseWithRawValue(const std::array<E, N>& cases, std::string_view raw) {
  for (const E value : cases) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace quorvane
