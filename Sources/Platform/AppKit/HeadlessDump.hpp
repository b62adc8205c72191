// The text form of the headless toolkit's object trees (`dump()` of windows, menus, popovers and
// status items): one line per object, indented two spaces per level, fields in a fixed order
// (kind, "#identifier", the quoted title or text, the frame "(x, y, w, h)", flags such as
// "hidden", "disabled" and "state=on", then labelled extras like label="…"). Numbers print without
// trailing zeros, so a dump is stable across runs and machines. Plain functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSGeometry.hpp"

namespace quorvane::appkit {

// "12", "12.5", "-0.25": at most three decimals, trailing zeros dropped, never "-0".
std::string formatNumber(double value);
// "(x, y, w, h)"; a null rectangle is "(null)".
std::string formatRect(const NSRect& rect);
// The text in double quotes with backslash, quote, line feed and tab escaped.
std::string quote(std::string_view text);

// A key equivalent as menus show it: "⌘⇧O" (control ^, option ⌥, shift ⇧, command ⌘, then the key
// upper-cased; Return as ↩, Escape as ⎋).
std::string formatKeyEquivalent(const std::string& key, NSEventModifierFlags modifiers);

// Builds one line of a dump: the kind first, then fields separated by single spaces.
class DumpLine {
 public:
  DumpLine(int depth, std::string_view kind);
  DumpLine& add(std::string_view field);
  // Adds `name=` + the quoted value, unless the value is empty.
  DumpLine& labelled(std::string_view name, std::string_view value);
  DumpLine& flag(bool on, std::string_view name) { return on ? add(name) : *this; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace quorvane::appkit
