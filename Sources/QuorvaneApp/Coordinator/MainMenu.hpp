// The application's menu bar: the application menu, Edit, View and Window, every item sent to the
// first responder (the application routes the selectors; "reloadWeb" reaches the coordinator).
// Installed once at launch; main thread only.
#pragma once

#include <string_view>

namespace quorvane::appkit {
class NSApplication;
}

namespace quorvane {

struct MainMenu {
  MainMenu() = delete;
  // Builds the four menus, registers Window as the windows menu and sets the whole as the
  // application's main menu.
  static void install(appkit::NSApplication& application, std::string_view appName);
};

}  // namespace quorvane
