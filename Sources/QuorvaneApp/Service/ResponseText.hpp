// The body of an HTTP answer as text for errors and logs. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

class ResponseText {
 public:
  // How many characters (grapheme clusters) of a failing answer's body an error carries.
  static constexpr std::size_t kErrorBodyCharacters = 400;

  // The bytes as text when they are well-formed UTF-8; absent otherwise.
  static std::optional<std::string> utf8(std::string_view bytes);
  // The first 400 characters of the body read as UTF-8; empty when it is not UTF-8.
  static std::string errorPrefix(std::string_view bytes);
};

}  // namespace quorvane
