// The application's entry: the main loop, the application object with the coordinator as its
// delegate, and, on Linux, the terminal as the face of the headless toolkit and the simulated
// meeting audio. Runs until the application terminates; returns 0.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AuthenticationServices/LoopbackSignInOpener.hpp"
#include "Platform/AuthenticationServices/XdgBrowserOpener.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneApp/Terminal/MeetingAudioScene.hpp"
#include "QuorvaneApp/Terminal/TerminalFace.hpp"

// Fontconfig keeps its font cache for the life of the process on purpose; in a sanitizer build
// that must not fail the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main() {
  using namespace quorvane;
  MainLoop loop;
  MeetingAudioScene scene;
  const auto application = appkit::NSApplication::create(loop);

  const auto opener = std::make_shared<authservices::LoopbackSignInOpener>(
      loop, std::make_shared<authservices::XdgBrowserOpener>());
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
  const auto face = TerminalFace::create(loop, Clock::system(), *application, broker, mainPage,
                                         STDIN_FILENO, std::cout);
  application->setModalResponder(face);
  application->setDelegate(delegate);
  application->run();
  face->printChanges();
  return 0;
}
