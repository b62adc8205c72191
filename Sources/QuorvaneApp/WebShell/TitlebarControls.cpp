#include "QuorvaneApp/WebShell/TitlebarControls.hpp"

#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {
namespace {

constexpr appkit::CGFloat kButtonWidth = 30;
constexpr appkit::CGFloat kButtonHeight = 22;
constexpr appkit::CGFloat kSeparatorWidth = 1;
constexpr appkit::CGFloat kSeparatorHeight = 14;
constexpr appkit::CGFloat kSpacing = 2;
constexpr appkit::CGFloat kRowHeight = 28;
constexpr appkit::NSEdgeInsets kInsets{0, 10, 0, 6};

}  // namespace

std::shared_ptr<TitlebarControls> TitlebarControls::create(Options options) {
  return std::make_shared<TitlebarControls>(PrivateTag{}, options);
}

// The buttons exist from creation (Back and Forward disabled until an observed value arrives); the
// row that shows them is built by loadView.
TitlebarControls::TitlebarControls(PrivateTag, Options options)
    : options_(options),
      sidebarButton_(std::make_shared<appkit::NSButton>()),
      backButton_(std::make_shared<appkit::NSButton>()),
      forwardButton_(std::make_shared<appkit::NSButton>()),
      reloadButton_(std::make_shared<appkit::NSButton>()) {
  setLayoutAttribute(appkit::NSLayoutAttribute::leading);
  backButton_->setEnabled(false);
  forwardButton_->setEnabled(false);
}

void TitlebarControls::loadView() {
  const std::weak_ptr<NSViewController> weak = weak_from_this();
  const auto wire = [&weak](const std::shared_ptr<appkit::NSButton>& button, const char* symbol,
                            const char* description, std::function<void()> TitlebarControls::*callback) {
    button->setTitle("");
    button->setImage(appkit::NSImage::systemSymbol(symbol, std::string(description)));
    button->setImagePosition(appkit::NSCellImagePosition::imageOnly);
    button->setImageScaling(appkit::NSImageScaling::none);
    button->setBezelStyle(appkit::NSBezelStyle::toolbar);
    button->setBordered(false);
    button->setToolTip(description);
    button->setAccessibilityLabel(description);
    button->constraints().width = kButtonWidth;
    button->constraints().height = kButtonHeight;
    button->setFrameSize({kButtonWidth, kButtonHeight});
    button->setAction([weak, callback](appkit::NSControl&) {
      const auto self = std::static_pointer_cast<TitlebarControls>(weak.lock());
      if (self) (self.get()->*callback)();
    });
  };

  std::vector<std::shared_ptr<appkit::NSView>> views;
  if (options_.sidebar) {
    wire(sidebarButton_, "sidebar.leading", "Hide or show the sidebar",
         &TitlebarControls::onToggleSidebar);
    auto separator = appkit::NSBox::separator();
    separator->constraints().width = kSeparatorWidth;
    separator->constraints().height = kSeparatorHeight;
    separator->setFrameSize({kSeparatorWidth, kSeparatorHeight});
    views.push_back(sidebarButton_);
    views.push_back(separator);
  }
  wire(backButton_, "chevron.backward", "Back", &TitlebarControls::onBack);
  wire(forwardButton_, "chevron.forward", "Forward", &TitlebarControls::onForward);
  views.push_back(backButton_);
  views.push_back(forwardButton_);
  if (options_.refresh) {
    wire(reloadButton_, "arrow.clockwise", "Reload", &TitlebarControls::onReload);
    views.push_back(reloadButton_);
  }

  appkit::CGFloat width = kInsets.left + kInsets.right;
  for (std::size_t i = 0; i < views.size(); ++i) {
    width += views[i]->frame().width() + (i > 0 ? kSpacing : 0);
  }
  auto row = appkit::NSStackView::withViews(views);
  row->setOrientation(appkit::NSUserInterfaceLayoutOrientation::horizontal);
  row->setSpacing(kSpacing);
  row->setAlignment(appkit::NSLayoutAttribute::centerY);
  row->setEdgeInsets(kInsets);
  row->setFrame(appkit::NSRect(0, 0, width, kRowHeight));
  row->layoutSubtreeIfNeeded();
  setView(row);
}

void TitlebarControls::observe(const std::shared_ptr<webkit::WKWebView>& web) {
  backObs_ = {};
  forwardObs_ = {};
  if (!web) return;
  const std::weak_ptr<NSViewController> weak = weak_from_this();
  const auto follow = [weak](std::shared_ptr<appkit::NSButton> TitlebarControls::*button) {
    return [weak, button](bool enabled) {
      assertMainThread();
      const auto self = std::static_pointer_cast<TitlebarControls>(weak.lock());
      if (self) (self.get()->*button)->setEnabled(enabled);
    };
  };
  backObs_ = web->observeCanGoBack(follow(&TitlebarControls::backButton_));
  forwardObs_ = web->observeCanGoForward(follow(&TitlebarControls::forwardButton_));
}

}  // namespace quorvane
