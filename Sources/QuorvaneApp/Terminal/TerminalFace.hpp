// The terminal as the running application's face on Linux: it prints the status items (with their
// menus), every visible window and panel (each one, told apart by a number of its own), the pop-up
// menu that is up, each alert, and the loads and page events of the web views shown, whenever one
// of them changes, and it reads commands from the terminal's input:
//   click <title>   the first menu item with that title, in the pop-up menu that is up, then the
//                   status menus, then the main menu
//   press <title>   the first button with that title (or, for an icon, that accessibility label)
//                   in a visible window or panel
// (a click or press elsewhere than in a pop-up menu closes it first, as its tracking ends)
//   type <text>     replaces the text of the frontmost alert's or window's text field
//   wait <text>     holds the commands after it until a printed surface, page event or alert
//                   shows the text (at most kWaitSeconds), so a piped script can follow the run
//   page <json>     a message from the page to the bridge, as the main window's page would post it
//   answer <button> the button of the newest alert that is up
//   callback <url>  the desktop handing the application a sign-in callback (echoed without the
//                   values of its query and fragment: the session's tokens and one-time state)
//   quit            the application's termination request
// The command word is read after any blanks before it and ends at the first blank or tab. Whatever
// the face echoes or quotes of a line shows every address in it (scheme://…) without the values of
// its query and fragment, however the line is spelled, so no callback's tokens reach the terminal.
// Under each command comes what it did, or "nothing shows from that (yet)"; what changed before it
// ran (a recording clock's tick) shows above it. A surface whose numbers alone changed (a
// recording's clock) shows only its changed lines, unless one of them would fit two of its places.
// Titles may spell "…" as "...". Every line goes out with its control characters (C0 but the line
// end, DEL, C1, bidirectional embeddings, overrides and isolates) escaped as
// Text::escapingControlCharacters does, so text from the service, the page or the input is shown,
// never obeyed by the terminal. A command reaches whatever is up when it runs, also an alert that
// runs the main loop nested. At the end of the input every alert that is up gets its safe answer,
// later ones too, and the application is asked to quit; when it refuses (a safe answer kept a
// recording running), the run ends anyway, as a closed terminal ends it, leaving the recording to
// the next launch's recovery.
//
// It answers alerts as the application's modal responder. No page is fetched or run here: the face
// plays the network for every web view shown, so each load commits at once, and a person plays
// the main window's page with `page`.
//
// Main thread only; owned by main() for the whole run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AppKit/NSModalResponder.hpp"
#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"
#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/Terminal/TerminalLineReader.hpp"

namespace quorvane::appkit {
class NSAlert;
class NSApplication;
class NSMenu;
class NSMenuItem;
class NSTextField;
class NSWindow;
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

  // `input` is read until it ends, after `carriedInput` (what an earlier instance left unread);
  // `out` receives what a person would see. The application, loop and stream outlive the face.
  static std::shared_ptr<TerminalFace> create(
      MainLoop& loop, std::shared_ptr<Clock> clock, appkit::NSApplication& application,
      std::shared_ptr<authservices::WebAuthenticationBroker> broker, MainPage mainPage, int input,
      std::ostream& out, std::string carriedInput = {});
  TerminalFace(PrivateTag, MainLoop& loop, std::shared_ptr<Clock> clock,
               appkit::NSApplication& application,
               std::shared_ptr<authservices::WebAuthenticationBroker> broker, MainPage mainPage,
               std::ostream& out);

  // Runs one command line now; unknown commands print a hint.
  void handle(std::string_view line);
  // Prints every surface whose text changed since it was last printed.
  void printChanges();
  // Prints a line a person reads (the effect of a command shown nowhere else); a wait sees it.
  void printLine(const std::string& line);
  // Stops reading; answers the input no command took (see TerminalLineReader::stop).
  std::string stopReading();

  void present(appkit::NSAlert& alert) override;
  void present(appkit::NSOpenPanel& panel) override;

 private:
  // A printed surface: what it is called, the text printed last, and its window if it is one.
  struct Shown {
    std::string heading;
    std::string text;
    std::weak_ptr<appkit::NSWindow> window;
  };
  // A web view the face plays the network for, and how many of its loads and scripts were printed.
  struct FollowedPage {
    std::weak_ptr<webkit::WKWebView> web;
    std::size_t loadsPrinted = 0;
    std::uint64_t scriptsPrinted = 0;  // counted over every script the page was sent
    std::string lastStateEvent;
  };

  void start(int input, std::string carriedInput);
  // Takes the next line in a later turn of whatever loop runs then, nested or not.
  void scheduleNextLine();
  void takeNextLine();
  bool readyForNextLine() const;
  // Hands the desktop's callback to the sign-in waiting for it; says why when none takes it.
  void handOverCallback(std::string_view address);
  void click(std::string_view title);
  // Chooses an item of the pop-up menu that is up (or of one of its submenus).
  void choose(appkit::NSMenu& popUp, appkit::NSMenuItem& item);
  void clickMainMenu(appkit::NSMenuItem& item);
  void press(std::string_view title);
  void type(std::string_view text);
  std::shared_ptr<appkit::NSTextField> frontmostTextField() const;
  void startWaiting(std::string_view text, const std::string& printedBefore);
  // Ends the wait once the text was seen or its time is up, and lets the next line in.
  void checkWait();
  void answer(std::string_view button);
  // The newest alert that is up and not answered yet.
  std::shared_ptr<appkit::NSAlert> openAlert() const;
  void postFromPage(std::string_view json);
  // Commits the waiting load of each web view shown, then prints their new loads and page events.
  void followPages();
  void follow(const std::shared_ptr<webkit::WKWebView>& web, const std::string& where);
  void quit();
  // The input ended and every line ran: answers what is up, then quits once those alerts closed.
  void endOfInput();
  std::vector<std::pair<std::string, Shown>> surfacesNow();
  bool isAlertPanel(const appkit::NSWindow& window) const;
  int windowNumber(const std::shared_ptr<appkit::NSWindow>& window);
  std::string windowName(const std::shared_ptr<appkit::NSWindow>& window);
  // Keeps printed text for a wait running now and for one that may follow the command.
  void noteShown(const std::string& text);
  void print(const std::string& heading, const std::string& text);
  // Everything for the terminal passes here, to be shown rather than obeyed.
  void write(std::string_view text);

  MainLoop& loop_;
  const std::shared_ptr<Clock> clock_;
  appkit::NSApplication& application_;
  const std::shared_ptr<authservices::WebAuthenticationBroker> broker_;
  const MainPage mainPage_;
  std::ostream& out_;
  std::unique_ptr<TerminalLineReader> reader_;
  std::unique_ptr<RepeatingTimer> refresh_;
  bool nextLineScheduled_ = false;
  std::map<std::string, Shown> printed_;  // surface key → what was printed last
  std::map<std::weak_ptr<appkit::NSWindow>, int, std::owner_less<>> windowNumbers_;
  int lastWindowNumber_ = 0;
  std::vector<std::weak_ptr<appkit::NSAlert>> alerts_;  // presented, oldest first
  std::vector<FollowedPage> pages_;
  bool inputEnded_ = false;
  // The text a `wait` looks for, what was printed since it began, and when it gives up.
  std::optional<std::string> waitingFor_;
  std::string seenWhileWaiting_;
  std::string printedSinceCommand_;  // since the last command line began
  std::uint64_t shownCount_ = 0;     // of everything printed, to tell a command that showed nothing
  std::chrono::steady_clock::time_point waitDeadline_;
};

}  // namespace quorvane
