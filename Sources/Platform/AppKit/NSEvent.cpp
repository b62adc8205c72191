/*
 * Builds test events and keeps the pointer's screen location in one function-local static that
 * mouseLocation and setMouseLocation read and write, both only on the main thread.
 */
#include "Platform/AppKit/NSEvent.hpp"

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {
namespace {

// The static lives for the whole process, so every caller sees the last location set.
NSPoint& pointer() {
  static NSPoint location;
  return location;
}

}  // namespace

NSEvent NSEvent::mouseDown(NSPoint locationInWindow, int clickCount) {
  NSEvent event;
  event.type = NSEventType::leftMouseDown;
  event.locationInWindow = locationInWindow;
  event.clickCount = clickCount;
  return event;
}

NSEvent NSEvent::keyDown(std::string characters, NSEventModifierFlags modifiers,
                         std::uint16_t keyCode) {
  NSEvent event;
  event.type = NSEventType::keyDown;
  // charactersIgnoringModifiers must copy the string before characters takes it by move; in the
  // other order it would copy a moved-from string.
  event.charactersIgnoringModifiers = characters;
  event.characters = std::move(characters);
  event.modifierFlags = modifiers;
  event.keyCode = keyCode;
  return event;
}

NSPoint NSEvent::mouseLocation() {
  assertMainThread();
  return pointer();
}

void NSEvent::setMouseLocation(NSPoint location) {
  assertMainThread();
  pointer() = location;
}

}  // namespace quorvane::appkit
