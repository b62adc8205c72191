// Keyboard events as the system's event taps and event posting see them: the event's type, its
// virtual key code and its modifier flags. The flags carry the device-independent modifier bits
// (any Option key, any Command key) and, in their low word, device-dependent bits that tell which
// physical key is down (left or right Option). A plain value; any thread.
#pragma once

#include <cstdint>

namespace quorvane::input {

using CGKeyCode = std::int64_t;
using CGEventFlags = std::uint64_t;
using CGEventMask = std::uint64_t;

enum class CGEventType : std::uint32_t {
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  // Pseudo-events a tap's callback receives when the system has switched the tap off.
  tapDisabledByTimeout = 0xFFFFFFFE,
  tapDisabledByUserInput = 0xFFFFFFFF,
};

// Either Option key is down.
inline constexpr CGEventFlags kCGEventFlagMaskAlternate = 0x80000;
// Either Command key is down.
inline constexpr CGEventFlags kCGEventFlagMaskCommand = 0x100000;
// The left or the right Option key itself is down.
inline constexpr CGEventFlags kNXDeviceLeftAlternateKeyMask = 0x20;
inline constexpr CGEventFlags kNXDeviceRightAlternateKeyMask = 0x40;

// The mask bit of an ordinary event type (not of the pseudo-events).
constexpr CGEventMask CGEventMaskBit(CGEventType type) {
  return CGEventMask{1} << static_cast<std::uint32_t>(type);
}

struct CGEvent {
  CGEventType type = CGEventType::keyDown;
  CGKeyCode keycode = 0;  // the keyboard event's key code field
  CGEventFlags flags = 0;
  bool operator==(const CGEvent&) const = default;
};

}  // namespace quorvane::input
