// A view controller: owns one root view, made on first use by `loadView` (the default makes a plain
// empty view; subclasses build theirs in code) and followed by `viewDidLoad`. A window whose
// content view controller is set shows that view. Held by `std::shared_ptr`; main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/AppKit/NSView.hpp"

namespace quorvane::appkit {

class NSViewController : public std::enable_shared_from_this<NSViewController> {
 public:
  NSViewController() = default;
  virtual ~NSViewController() = default;
  NSViewController(const NSViewController&) = delete;
  NSViewController& operator=(const NSViewController&) = delete;

  // Loads the view first when it is not loaded yet.
  const std::shared_ptr<NSView>& view();
  void setView(std::shared_ptr<NSView> view) { view_ = std::move(view); }
  bool isViewLoaded() const { return view_ != nullptr; }
  // Loads the view when it is not loaded yet.
  void loadViewIfNeeded() { view(); }

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  NSSize preferredContentSize() const { return preferredContentSize_; }
  void setPreferredContentSize(NSSize size) { preferredContentSize_ = size; }

 protected:
  // Must set the view (setView). The default sets an empty view.
  virtual void loadView();
  virtual void viewDidLoad() {}

 private:
  std::shared_ptr<NSView> view_;
  std::string title_;
  NSSize preferredContentSize_{0, 0};
};

}  // namespace quorvane::appkit
