// The terminal as the running application's face on Linux: it prints the status items (with their
// menus), the visible windows and panels, each alert, and the main window's loads and page events,
// whenever one of them changes, and it reads commands from the terminal's input:
//   click <title>   the first menu item with that title, in the status menus, then the main menu
//   press <title>   the first button with that title in a visible window or panel
//   wait <text>     holds the commands after it until a printed surface, page event or alert
//                   shows the text (at most kWaitSeconds), so a piped script can follow the run
//   page <json>     a message from the page to the bridge, as the main window's page would post it
//   answer <button> the button of the alert that is up
//   callback <url>  the desktop handing the application a sign-in callback
//   quit            the application's termination request (the end of the input too)
// It answers alerts as the application's modal responder. No page is fetched or run here: the face
// plays the network for the main window, so each of its loads commits at once, and a person plays
// the page with `page`.
//
// Main thread only; owned by main() for the whole run.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Platform/AppKit/NSModalResponder.hpp"
#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"
#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/Terminal/TerminalLineReader.hpp"

namespace quorvane::appkit {
class NSAlert;
class NSApplication;
}  // namespace quorvane::appkit

namespace quorvane {

class TerminalFace final : public appkit::NSModalResponder,
                           public std::enable_shared_from_this<TerminalFace> {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  static constexpr double kRefreshSeconds = 0.2;
  static constexpr double kWaitSeconds = 60;
  // The handler the page's messages are posted to.
  static constexpr std::string_view kPageChannel = "quorvane";

  // The main window's web view, or null while it has none.
  using MainPage = std::function<std::shared_ptr<webkit::WKWebView>()>;

  // `input` is read until it ends; `out` receives what a person would see. The application, loop
  // and stream outlive the face.
  static std::shared_ptr<TerminalFace> create(
      MainLoop& loop, std::shared_ptr<Clock> clock, appkit::NSApplication& application,
      std::shared_ptr<authservices::WebAuthenticationBroker> broker, MainPage mainPage, int input,
      std::ostream& out);
  TerminalFace(PrivateTag, MainLoop& loop, std::shared_ptr<Clock> clock,
               appkit::NSApplication& application,
               std::shared_ptr<authservices::WebAuthenticationBroker> broker, MainPage mainPage,
               std::ostream& out);

  // Starts reading and the refresh of what is printed.
  void start(int input);
  // Runs one command line; unknown commands print a hint.
  void handle(std::string_view line);
  // Prints every surface whose text changed since it was last printed.
  void printChanges();

  void present(appkit::NSAlert& alert) override;
  void present(appkit::NSOpenPanel& panel) override;

 private:
  void click(std::string_view title);
  void press(std::string_view title);
  void startWaiting(std::string_view text);
  // Ends the wait once the text was seen or its time is up, then runs the commands held back.
  void checkWait();
  void answer(std::string_view button);
  void postFromPage(std::string_view json);
  // Commits the main window's waiting load, then prints its new loads and page events.
  void followPage();
  void quit();
  void inputEnded();
  void print(const std::string& heading, const std::string& text);

  MainLoop& loop_;
  const std::shared_ptr<Clock> clock_;
  appkit::NSApplication& application_;
  const std::shared_ptr<authservices::WebAuthenticationBroker> broker_;
  const MainPage mainPage_;
  std::ostream& out_;
  std::unique_ptr<TerminalLineReader> reader_;
  std::unique_ptr<RepeatingTimer> refresh_;
  std::map<std::string, std::string> printed_;  // surface → the text printed last
  std::weak_ptr<appkit::NSAlert> alert_;        // the alert waiting for an answer
  // The web view followed, and how many of its loads and scripts were printed.
  std::weak_ptr<webkit::WKWebView> page_;
  std::size_t pageLoadsPrinted_ = 0;
  std::uint64_t pageScriptsPrinted_ = 0;
  std::string lastStateEvent_;
  bool inputEnded_ = false;
  // The text a `wait` looks for, what was printed since it began, when it gives up, and the
  // commands (and the end of the input) held back meanwhile.
  std::optional<std::string> waitingFor_;
  std::string seenWhileWaiting_;
  std::chrono::steady_clock::time_point waitDeadline_;
  std::deque<std::string> heldLines_;
  bool inputEndHeld_ = false;
};

}  // namespace quorvane
