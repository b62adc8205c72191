/*
 * Builds and tears down one test's headless desktop. The screens, the pointer and the appearance
 * are put back to their defaults both when the test starts and when it ends.
 */
#include "Support/HeadlessAppKit.hpp"

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSScreen.hpp"

namespace quorvane::test {
namespace {

void resetDesktop() {
  appkit::NSScreen::setScreens({appkit::NSScreen::standard()});
  appkit::NSEvent::setMouseLocation({0, 0});
  appkit::NSAppearance::setCurrent(*appkit::NSAppearance::named(appkit::NSAppearanceNameAqua));
}

}  // namespace

HeadlessAppKit::HeadlessAppKit() : app(appkit::NSApplication::create(harness.loop())) {
  resetDesktop();
  app->setModalResponder(responder);
  appkit::NSWorkspace::setShared(workspace);
}

HeadlessAppKit::~HeadlessAppKit() {
  // Cleared first, so the shared slot no longer refers to this test's fake.
  appkit::NSWorkspace::setShared(nullptr);
  resetDesktop();
}

}  // namespace quorvane::test
