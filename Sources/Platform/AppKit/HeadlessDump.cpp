/*
 * Formats numbers, rectangles, quoted strings and key equivalents for dumps. DumpLine assembles
 * one indented line from them, field by field.
 */
#include "Platform/AppKit/HeadlessDump.hpp"

#include <cmath>
#include <cstdio>

namespace quorvane::appkit {

std::string formatNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Rounding to three decimals first lets the trailing-zero trim work: 12.5 prints "12.500" and
  // trims to "12.5". A value that rounds to zero, such as -0.0004, becomes -0.0, and the
  // comparison with 0 turns it into 0.0 so "-0" never prints.
  const double rounded = std::round(value * 1000) / 1000;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", rounded == 0 ? 0.0 : rounded);
  std::string text(buffer);
  while (text.back() == '0') text.pop_back();
  // The zero loop stops at the decimal point, so "100.000" keeps its integer zeros and ends as
  // "100".
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string formatRect(const NSRect& rect) {
  if (rect.isNull()) return "(null)";
  return "(" + formatNumber(rect.minX()) + ", " + formatNumber(rect.minY()) + ", " +
         formatNumber(rect.width()) + ", " + formatNumber(rect.height()) + ")";
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string formatKeyEquivalent(const std::string& key, NSEventModifierFlags modifiers) {
  std::string text;
  // Each flag must be fully set in modifiers; symbols are appended in the fixed order control,
  // option, shift, command.
  const auto has = [modifiers](NSEventModifierFlags flag) { return (modifiers & flag) == flag; };
  if (has(NSEventModifierFlags::control)) text += "^";
  if (has(NSEventModifierFlags::option)) text += "\xE2\x8C\xA5";
  if (has(NSEventModifierFlags::shift)) text += "\xE2\x87\xA7";
  if (has(NSEventModifierFlags::command)) text += "\xE2\x8C\x98";
  if (key == "\r") return text + "\xE2\x86\xA9";
  if (key == "\x1b") return text + "\xE2\x8E\x8B";
  std::string upper = key;
  // Only ASCII a to z is upper-cased; other bytes, including multibyte UTF-8, pass through
  // unchanged.
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text + upper;
}

DumpLine::DumpLine(int depth, std::string_view kind)
    : text_(static_cast<std::size_t>(depth) * 2, ' ') {
  text_ += kind;
}

DumpLine& DumpLine::add(std::string_view field) {
  text_ += ' ';
  text_ += field;
  return *this;
}

DumpLine& DumpLine::labelled(std::string_view name, std::string_view value) {
  if (value.empty()) return *this;
  return add(std::string(name) + "=" + quote(value));
}

}  // namespace quorvane::appkit
