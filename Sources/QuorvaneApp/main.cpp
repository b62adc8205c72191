// The application's entry: the main loop, the application object with the coordinator as its
// delegate, and, on Linux, the terminal as the face of the headless toolkit and the simulated
// meeting audio. Runs until the application terminates; returns 0. A restart replaces this process
// with the new instance, which keeps the terminal and the input not used yet; when the new
// instance cannot start, the application starts again in this process, with that input.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AuthenticationServices/LoopbackSignInOpener.hpp"
#include "Platform/AuthenticationServices/XdgBrowserOpener.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneApp/Terminal/MeetingAudioScene.hpp"
#include "QuorvaneApp/Terminal/TerminalBrowserOpener.hpp"
#include "QuorvaneApp/Terminal/TerminalFace.hpp"
#include "QuorvaneApp/Terminal/TerminalRestart.hpp"
#include "QuorvaneApp/Terminal/TerminalWorkspace.hpp"

// Fontconfig keeps its font cache for the life of the process on purpose; in a sanitizer build
// that must not fail the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace quorvane;

// Runs the application until it terminates, handing the desktop's workspace what it asks of it;
// answers the restart it asked for, with the input it left unread.
std::optional<std::pair<TerminalWorkspace::Relaunch, std::string>> runApplication(
    const std::shared_ptr<appkit::NSWorkspace>& desktop, std::string carriedInput) {
  MainLoop loop;
  MeetingAudioScene scene;
  // The face is made once the application exists; the workspace, shared with the process, and the
  // sign-in's browser may outlive both.
  const auto face = std::make_shared<std::weak_ptr<TerminalFace>>();
  const TerminalWorkspace::Say say = [face](const std::string& line) {
    if (const auto shown = face->lock()) shown->printLine(line);
  };
  const auto workspace = std::make_shared<TerminalWorkspace>(desktop, say);
  appkit::NSWorkspace::setShared(workspace);
  const auto application = appkit::NSApplication::create(loop);

  const auto opener = std::make_shared<authservices::LoopbackSignInOpener>(
      loop, std::make_shared<TerminalBrowserOpener>(
                std::make_shared<authservices::XdgBrowserOpener>(), say));
  const auto broker = std::make_shared<authservices::WebAuthenticationBroker>(opener);
  opener->attach(broker);

  AppDelegate::Dependencies dependencies;
  dependencies.account.broker = broker;
  const auto delegate = AppDelegate::create(loop, std::move(dependencies));
  const TerminalFace::MainPage mainPage =
      [weak = std::weak_ptr(delegate)]() -> std::shared_ptr<webkit::WKWebView> {
    const auto coordinator = weak.lock();
    if (!coordinator || !coordinator->windowController()) return nullptr;
    return coordinator->windowController()->web();
  };
  const auto terminal = TerminalFace::create(loop, Clock::system(), *application, broker, mainPage,
                                             STDIN_FILENO, std::cout, std::move(carriedInput));
  *face = terminal;
  application->setModalResponder(terminal);
  application->setDelegate(delegate);
  application->run();
  terminal->printChanges();
  if (!workspace->relaunch()) return std::nullopt;
  return std::pair(*workspace->relaunch(), terminal->stopReading());
}

}  // namespace

int main() {
  std::string input = TerminalRestart::takeCarriedInput();
  // Taken once: a run after a failed restart must not wrap the workspace of the run before it.
  const std::shared_ptr<appkit::NSWorkspace> desktop = appkit::NSWorkspace::shared();
  for (;;) {
    auto restart = runApplication(desktop, std::move(input));
    if (!restart) return 0;
    std::cout << "── restarting: the new instance runs in this terminal\n" << std::flush;
    const std::string failure = TerminalRestart::replaceProcess(restart->first, restart->second);
    // The new instance could not start: rather than ending the run and losing the input, this
    // process starts the application again in its place.
    Log::write("could not restart: " + failure);
    std::cout << "── could not restart: " << failure
              << "; Quorvane starts again in this process with the rest of the input\n"
              << std::flush;
    input = std::move(restart->second);
  }
}
