// A window controller: keeps one window and shows or closes it. Held by `std::shared_ptr`; main
// thread only.
#pragma once

#include <memory>

#include "Platform/AppKit/NSWindow.hpp"

namespace quorvane::appkit {

class NSWindowController : public std::enable_shared_from_this<NSWindowController> {
 public:
  explicit NSWindowController(std::shared_ptr<NSWindow> window) : window_(std::move(window)) {}
  virtual ~NSWindowController() = default;
  NSWindowController(const NSWindowController&) = delete;
  NSWindowController& operator=(const NSWindowController&) = delete;

  const std::shared_ptr<NSWindow>& window() const { return window_; }
  void setWindow(std::shared_ptr<NSWindow> window) { window_ = std::move(window); }
  // Makes the window key and orders it front.
  virtual void showWindow();
  // Closes the window (orders it out).
  virtual void close();

 private:
  std::shared_ptr<NSWindow> window_;
};

}  // namespace quorvane::appkit
