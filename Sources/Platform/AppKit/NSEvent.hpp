// An input event as the toolkit delivers it: mouse presses with their click count and location
// (in the window's coordinates), key presses with their characters, key code and modifier flags.
// Tests build events with the factories and hand them to a window or view. The pointer's screen
// location is process-wide state that tests set. A plain value; main thread only for the pointer.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/AppKit/NSGeometry.hpp"

namespace quorvane::appkit {

// Modifier flags with the platform's bit values, so raw masks compare as they do there.
enum class NSEventModifierFlags : std::uint64_t {
  none = 0,
  capsLock = 1ULL << 16,
  shift = 1ULL << 17,
  control = 1ULL << 18,
  option = 1ULL << 19,
  command = 1ULL << 20,
  numericPad = 1ULL << 21,
  function = 1ULL << 23,
};
constexpr NSEventModifierFlags operator|(NSEventModifierFlags a, NSEventModifierFlags b) {
  return static_cast<NSEventModifierFlags>(static_cast<std::uint64_t>(a) |
                                           static_cast<std::uint64_t>(b));
}
constexpr NSEventModifierFlags operator&(NSEventModifierFlags a, NSEventModifierFlags b) {
  return static_cast<NSEventModifierFlags>(static_cast<std::uint64_t>(a) &
                                           static_cast<std::uint64_t>(b));
}
// The flags that take part in matching a key equivalent.
inline constexpr NSEventModifierFlags NSEventModifierFlagsDeviceIndependentMask =
    NSEventModifierFlags::shift | NSEventModifierFlags::control | NSEventModifierFlags::option |
    NSEventModifierFlags::command;

enum class NSEventType { leftMouseDown, leftMouseUp, rightMouseDown, keyDown, keyUp };

// Key codes that the toolkit itself interprets.
inline constexpr std::uint16_t kVK_Return = 36;
inline constexpr std::uint16_t kVK_Escape = 53;

struct NSEvent {
  NSEventType type = NSEventType::leftMouseDown;
  NSPoint locationInWindow;
  int clickCount = 1;
  NSEventModifierFlags modifierFlags = NSEventModifierFlags::none;
  std::string characters;
  std::string charactersIgnoringModifiers;
  std::uint16_t keyCode = 0;

  static NSEvent mouseDown(NSPoint locationInWindow, int clickCount = 1);
  static NSEvent keyDown(std::string characters, NSEventModifierFlags modifiers,
                         std::uint16_t keyCode = 0);
  static NSEvent escape() { return keyDown("\x1b", NSEventModifierFlags::none, kVK_Escape); }

  // The pointer's location in screen coordinates. Starts at the origin.
  static NSPoint mouseLocation();
  static void setMouseLocation(NSPoint location);  // tests and the terminal face
};

}  // namespace quorvane::appkit
