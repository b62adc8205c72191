// The row of borderless buttons a web window carries in its title bar, beside the window buttons,
// since the web view has no browser chrome of its own: an optional sidebar toggle, Back, Forward and
// an optional Reload. Each button only calls the callback the window installed; Back and Forward
// follow whether the observed web view can go back or forward. Held by `std::shared_ptr` by its
// window controller (and the window, as a titlebar accessory). Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Platform/AppKit/NSBox.hpp"
#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSTitlebarAccessoryViewController.hpp"
#include "Platform/WebKit/WKWebView.hpp"

namespace quorvane {

class TitlebarControls : public appkit::NSTitlebarAccessoryViewController {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  // Which optional buttons exist; fixed at creation.
  struct Options {
    bool sidebar = false;
    bool refresh = false;
    bool operator==(const Options&) const = default;
  };

  static std::shared_ptr<TitlebarControls> create(Options options);
  TitlebarControls(PrivateTag, Options options);

  // Each does nothing until set.
  std::function<void()> onBack = [] {};
  std::function<void()> onForward = [] {};
  std::function<void()> onToggleSidebar = [] {};
  std::function<void()> onReload = [] {};

  const Options& options() const { return options_; }
  const std::shared_ptr<appkit::NSButton>& sidebarButton() const { return sidebarButton_; }
  const std::shared_ptr<appkit::NSButton>& backButton() const { return backButton_; }
  const std::shared_ptr<appkit::NSButton>& forwardButton() const { return forwardButton_; }
  const std::shared_ptr<appkit::NSButton>& reloadButton() const { return reloadButton_; }

  // Drops both earlier observations; with a web view, follows its can-go-back and can-go-forward
  // values, the current ones first.
  void observe(const std::shared_ptr<webkit::WKWebView>& web);

 protected:
  void loadView() override;

 private:
  const Options options_;
  std::shared_ptr<appkit::NSButton> sidebarButton_;
  std::shared_ptr<appkit::NSButton> backButton_;
  std::shared_ptr<appkit::NSButton> forwardButton_;
  std::shared_ptr<appkit::NSButton> reloadButton_;
  webkit::WKWebView::Observation backObs_;
  webkit::WKWebView::Observation forwardObs_;
};

}  // namespace quorvane
