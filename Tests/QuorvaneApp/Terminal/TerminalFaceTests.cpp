// The terminal face over the launched coordinator: what a person sees, and the commands reaching
// the wired controllers.
#include "QuorvaneApp/Terminal/TerminalFace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"
#include "Platform/AuthenticationServices/XdgBrowserOpener.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingCardController.hpp"
#include "QuorvaneApp/Terminal/TerminalBrowserOpener.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/FakeBrowser.hpp"
#include "Support/ScopedEnvironmentVariable.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

// The terminal's output as a pipe hands it on: the reader gets the text at a flush, while log
// lines go to standard error at once. Each flush notes how many log lines were written by then.
class PipedOutput final : public std::stringbuf {
 public:
  struct Flush {
    std::size_t bytes;
    std::size_t logLines;
  };
  std::vector<Flush> flushes;
  Log::Capture log;

 private:
  int sync() override {
    flushes.push_back({str().size(), log.lines().size()});
    return 0;
  }
};

// The bytes of the text a terminal would obey rather than show, in hex: C0 controls but the line
// feed, DEL, C1 controls (U+0080-U+009F), bytes 0x80-0x9F outside any UTF-8 sequence, and the last
// byte of each bidirectional embedding, override and isolate (U+202A-U+202E, U+2066-U+2069), which
// reorder what follows them.
std::string rawControls(std::string_view text) {
  std::string found;
  const auto note = [&found](unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    found += {kHex[byte >> 4], kHex[byte & 0xF], ' '};
  };
  unsigned char beforePrevious = 0;
  unsigned char previous = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool c0 = (byte < 0x20 && byte != '\n') || byte == 0x7F;
    const bool c1 = byte >= 0x80 && byte <= 0x9F && (previous < 0x80 || previous == 0xC2);
    const bool bidi = beforePrevious == 0xE2 && ((previous == 0x80 && byte >= 0xAA && byte <= 0xAE) ||
                                                 (previous == 0x81 && byte >= 0xA6 && byte <= 0xA9));
    if (c0 || c1 || bidi) note(byte);
    beforePrevious = previous;
    previous = byte;
  }
  return found;
}

class TerminalFaceTest : public ::testing::Test {
 protected:
  TerminalFaceTest() : TerminalFaceTest(nullptr) {}
  // `desktop` opens the sign-in's addresses in place of the fake browser.
  explicit TerminalFaceTest(std::shared_ptr<authservices::BrowserOpener> desktop)
      : broker(std::make_shared<authservices::WebAuthenticationBroker>(
            std::make_shared<TerminalBrowserOpener>(desktop ? std::move(desktop) : browser,
                                                    [this](const std::string& line) {
                                                      if (face) face->printLine(line);
                                                    }))) {
    EXPECT_EQ(::pipe(input), 0);
    harness.storeSession();
    harness.launch();
    face = TerminalFace::create(
        harness.loop.loop(), harness.loop.clock(), harness.application, broker,
        [this] { return harness.delegate->windowController()->web(); }, input[0], out);
    harness.application.setModalResponder(face);
    face->printChanges();
  }
  ~TerminalFaceTest() override {
    endInput();
    EXPECT_TRUE(harness.settleUntil([&] {
      return harness.application.isTerminating() || runEnded();
    })) << "the run did not end with its input";
    ::close(input[0]);
  }

  void endInput() {
    if (input[1] >= 0) ::close(input[1]);
    input[1] = -1;
  }
  bool runEnded() const { return piped.str().find("the run ends here") != std::string::npos; }

  // Writes the lines without waiting for them.
  void write(const std::vector<std::string>& lines) {
    std::string typed;
    for (const std::string& line : lines) typed += line + "\n";
    ASSERT_EQ(::write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }

  // Types the lines at once (an alert waits for its answer inside the line before) and waits until
  // the face echoed the last one (as `echoed`, where the echo shows it otherwise) and its effects
  // settled; answers what was printed meanwhile.
  std::string type(const std::vector<std::string>& lines,
                   const std::optional<std::string>& echoed = std::nullopt) {
    const std::size_t before = piped.str().size();
    write(lines);
    const std::string echo = "> " + echoed.value_or(lines.back());
    EXPECT_TRUE(
        harness.settleUntil([&] { return piped.str().find(echo, before) != std::string::npos; }));
    harness.loop.settle();
    face->printChanges();
    return piped.str().substr(before);
  }

  // The desktop's browser, and the broker over it as main() wires it for a service that is not on
  // this machine: the sign-in waits until a callback is handed over.
  std::shared_ptr<test::FakeBrowser> browser = std::make_shared<test::FakeBrowser>();
  const std::shared_ptr<authservices::WebAuthenticationBroker> broker;
  test::CoordinatorHarness harness{
      [this](AppDelegate::Dependencies& dependencies) { dependencies.account.broker = broker; }};
  int input[2] = {-1, -1};
  PipedOutput piped;
  std::ostream out{&piped};
  std::shared_ptr<TerminalFace> face;
};

TEST_F(TerminalFaceTest, ShowsTheStatusMenuTheMainWindowAndItsLoads) {
  const std::string shown = piped.str();
  EXPECT_NE(shown.find("── status item 1"), std::string::npos);
  EXPECT_NE(shown.find("NSMenuItem \"Open Quorvane\""), std::string::npos);
  EXPECT_NE(shown.find("── window 1 \"Quorvane\""), std::string::npos);
  // The face plays the network: the hand-off page arrives at once.
  EXPECT_NE(shown.find("── main window loads " + harness.service.webURL().absoluteString()),
            std::string::npos);
  ASSERT_TRUE(harness.delegate->windowController()->web()->url());
}

TEST_F(TerminalFaceTest, CommandsReachTheWiredControllers) {
  std::vector<WebBridge::Request> requests;
  harness.delegate->bridge()->onRequest = [&](WebBridge::Request r) { requests.push_back(r); };

  type({R"(page {"kind":"setArmed","armed":true})"});
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0], WebBridge::Request(WebBridge::SetArmed{true}));
  EXPECT_NE(type({"page {nope"}).find("not JSON"), std::string::npos);

  EXPECT_NE(type({"click Reload"}).find("── main window loads again (reload)"), std::string::npos);
  EXPECT_NE(type({"click Settings…"}).find("── page event quorvane:open-settings"),
            std::string::npos);

  const std::string prompt = type({"click Custom…", "answer Cancel"});
  EXPECT_NE(prompt.find("── alert"), std::string::npos);
  EXPECT_NE(prompt.find("Custom server"), std::string::npos);
  EXPECT_FALSE(harness.application.isTerminating());

  EXPECT_NE(type({"click Nothing Like This"}).find("no menu item \"Nothing Like This\""),
            std::string::npos);
  EXPECT_NE(type({"answer OK"}).find("no alert is up"), std::string::npos);
  type({"quit"});
  EXPECT_TRUE(harness.application.isTerminating());
}

TEST_F(TerminalFaceTest, ACommandIsEchoedBeforeTheLogLinesItCauses) {
  const std::string line = R"(page {"kind":"noSuchKind"})";
  type({line});
  const std::vector<std::string> logged = piped.log.lines();
  const auto refusal = std::find_if(logged.begin(), logged.end(), [](const std::string& each) {
    return each.find("unknown bridge message: noSuchKind") != std::string::npos;
  });
  ASSERT_NE(refusal, logged.end());
  const std::size_t echoEnd = piped.str().find("> " + line) + line.size() + 2;
  const auto delivered = std::find_if(piped.flushes.begin(), piped.flushes.end(),
                                      [&](const auto& flush) { return flush.bytes >= echoEnd; });
  ASSERT_NE(delivered, piped.flushes.end());
  EXPECT_LE(delivered->logLines, static_cast<std::size_t>(refusal - logged.begin()));
}

// A person sees what each command did, or that nothing shows from it; the session handed to the
// page is named, never its tokens. What changed beside a command (the recording clock's tick) is
// not taken for its effect.
TEST_F(TerminalFaceTest, EachCommandShowsItsEffectOrThatNoneShows) {
  const std::string handoff = R"(page {"kind":"handoffReady"})";
  const auto session = harness.service.currentSession();
  const auto recordingClockTicked = [&] {
    if (!harness.delegate->conditions().recording) {
      CaptureConditions recording = harness.delegate->conditions();
      recording.recording = true;
      harness.delegate->setConditions(recording);
      face->printChanges();
    }
    // As the clock's timer does, between two refreshes of the face.
    MacCaptureState state = harness.delegate->captureState();
    state.recording->elapsedMS += 1000;
    harness.delegate->setCaptureState(state);
  };
  const auto recordingStopped = [&] {
    CaptureConditions idle = harness.delegate->conditions();
    idle.recording = false;
    harness.delegate->setConditions(idle);
    face->printChanges();
  };
  const std::string nothingShows = "── nothing shows from that (yet)";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string shows;
    std::string never = "no such text";
    std::function<void()> before = [] {};
    std::optional<std::string> echoed = std::nullopt;
  };
  const Case cases[] = {
      {"the hand-off", {handoff}, "── main window runs window.__quorvaneApplySession?.(a, r, n)"},
      {"a second hand-off", {handoff}, nothingShows},
      {"a page message with nothing to show",
       {R"(page {"kind":"setDragExclusions","rects":[]})"},
       nothingShows},
      {"an alert answered",
       {"click Custom…", "answer Cancel"},
       "── \"Custom server\" answered Cancel"},
      {"a page message of no known kind while recording",
       {R"(page {"kind":42})"},
       nothingShows,
       "no such text",
       recordingClockTicked},
      {"an empty page message while recording",
       {"page {}"},
       nothingShows,
       "no such text",
       recordingClockTicked},
      {"a reload", {"click Reload"}, "── main window loads again (reload)", nothingShows},
      {"the main window closed",
       {"click Close"},
       "── window 1 \"Quorvane\" closed",
       "refused",
       [&] {
         recordingStopped();
         harness.delegate->windowController()->window()->makeKeyAndOrderFront();
         face->printChanges();
       }},
      // A browser that does not come up leaves the person the address to follow; it carries no
      // token.
      {"a sign-in against a service elsewhere",
       {R"(page {"kind":"signOut"})", "click Sign in…"},
       "── the desktop is asked to open " + harness.service.backendURL().absoluteString() +
           "auth/v1/authorize?provider=google&redirect_to="},
      {"a callback on the wrong scheme while a sign-in waits",
       {"callback https://example.com/auth#access_token=a&refresh_token=r"},
       "refused: the sign-in waits for a callback address beginning \"quorvane:\"",
       "no sign-in waits",
       [] {},
       "callback https://example.com/auth#access_token=…&refresh_token=…"},
  };
  // The launch's refresh would show the meetings it fetched under whichever command ran then.
  ASSERT_TRUE(harness.settleUntilUpcomingAnswered());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    const std::string shown = type(c.lines, c.echoed);
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
    EXPECT_EQ(shown.find(c.never), std::string::npos) << shown;
    EXPECT_EQ(shown.find(session.accessToken), std::string::npos) << shown;
    EXPECT_EQ(shown.find(session.refreshToken), std::string::npos) << shown;
  }
  // The callback was refused: the sign-in still waits for its own, and takes it.
  EXPECT_TRUE(broker->hasWaitingSession());
  ASSERT_EQ(browser->openedURLs().size(), 1U);
  const std::optional<URL> callback =
      test::FakeBrowser::followRedirects(browser->openedURLs()[0], "quorvane");
  ASSERT_TRUE(callback);
  type({"callback " + callback->absoluteString()}, "callback quorvane:");
  EXPECT_TRUE(harness.settleUntil([&] { return harness.delegate->auth()->isSignedIn(); }));
}

TEST_F(TerminalFaceTest, AStateSnapshotIsPrintedOnlyWhenItChanges) {
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  const auto& window = harness.delegate->windowController();
  CaptureConditions recording;
  recording.recording = true;
  const std::size_t before = piped.str().size();
  for (int tick = 0; tick < 3; ++tick) window->publish(recording);  // level ticks while recording
  recording.paused = true;
  window->publish(recording);
  face->printChanges();
  const std::string shown = piped.str().substr(before);
  EXPECT_EQ(count(shown, "── page event quorvane:state"), 2U) << shown;
  EXPECT_EQ(count(shown, "\"paused\":true"), 1U) << shown;
}

// A recording's clock changes the status item every second: only the lines that changed are
// printed again, and the whole menu once it changes in more than its clock.
TEST_F(TerminalFaceTest, ARecordingsTickPrintsOnlyTheLinesItChanged) {
  const auto lineCount = [](const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  // The launch's refresh fills the menu's meetings and shares when it ends: let it end first.
  ASSERT_TRUE(harness.settleUntilUpcomingAnswered());
  CaptureConditions recording = harness.delegate->conditions();
  recording.recording = true;
  harness.delegate->setConditions(recording);
  face->printChanges();
  for (int second = 1; second <= 3; ++second) {
    SCOPED_TRACE(second);
    const std::size_t before = piped.str().size();
    harness.loop.advance(AppDelegate::kRecordingClockSeconds);
    harness.loop.settle();
    face->printChanges();
    const std::string shown = piped.str().substr(before);
    // The heading, the status item's own line and the menu's clock item.
    EXPECT_EQ(lineCount(shown), 3U) << shown;
    EXPECT_NE(shown.find("\nNSStatusItem \" 0:0" + std::to_string(second) + "\""),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("elapsed 0:0" + std::to_string(second) + "\""), std::string::npos)
        << shown;
  }
  const std::size_t before = piped.str().size();
  recording.paused = true;
  harness.delegate->setConditions(recording);
  face->printChanges();
  const std::string paused = piped.str().substr(before);
  EXPECT_NE(paused.find("── status item 1\nNSStatusItem"), std::string::npos) << paused;
  EXPECT_NE(paused.find("NSMenuItem \"Quit Quorvane\""), std::string::npos) << paused;
}

// Two agenda rows of one title differ only in their times: a changed time alone would not say which
// row it belongs to, so the whole menu is printed again.
TEST_F(TerminalFaceTest, ALineThatFitsTwoPlacesIsShownInItsSurface) {
  ASSERT_TRUE(harness.settleUntilUpcomingAnswered());
  const Date now = harness.loop.clock()->now();
  MacCaptureState state = harness.delegate->captureState();
  state.upcoming.status = "ready";
  state.upcoming.events.clear();
  // The morning of the harness's clock: both rows read "… AM – … AM".
  for (const int hours : {1, 2}) {
    MacUpcomingEvent event;
    event.id = event.eventID = "evt-" + std::to_string(hours);
    event.calendarID = "primary";
    event.title = "Design review";
    event.startsAt = now.addingTimeInterval(hours * 3600);
    event.endsAt = event.startsAt.addingTimeInterval(1800);
    state.upcoming.events.push_back(event);
  }
  harness.delegate->setCaptureState(state);
  face->printChanges();
  const std::size_t before = piped.str().size();
  MacUpcomingEvent& later = state.upcoming.events[1];
  later.startsAt = later.startsAt.addingTimeInterval(600);
  later.endsAt = later.startsAt.addingTimeInterval(1800);
  harness.delegate->setCaptureState(state);
  face->printChanges();
  const std::string shown = piped.str().substr(before);
  EXPECT_TRUE(shown.starts_with("── status item 1\n")) << shown;
  const auto row = shown.find("NSMenuItem \"Design review\"");
  ASSERT_NE(row, std::string::npos) << shown;
  EXPECT_NE(shown.find("NSMenuItem \"Design review\"", row + 1), std::string::npos) << shown;
}

// The web view keeps only its newest scripts: a long recording's level ticks must not silence the
// page events after them.
TEST_F(TerminalFaceTest, PageEventsShowOnceTheWebViewsRecordIsFull) {
  const auto& window = harness.delegate->windowController();
  CaptureConditions recording;
  recording.recording = true;
  const std::size_t before = piped.str().size();
  for (const bool paused : {false, true}) {
    for (std::size_t tick = 0; tick < webkit::WKWebView::kKeptScripts; ++tick) {
      window->publishLevel(0.5F);
    }
    recording.paused = paused;
    window->publish(recording);
    face->printChanges();
  }
  const std::string shown = piped.str().substr(before);
  EXPECT_NE(shown.find(R"("paused":false,"recording":true)"), std::string::npos) << shown;
  EXPECT_NE(shown.find(R"("paused":true,"recording":true)"), std::string::npos) << shown;
}

TEST_F(TerminalFaceTest, AWaitHoldsTheCommandsAfterItUntilItsTextIsPrinted) {
  std::vector<WebBridge::Request> requests;
  harness.delegate->bridge()->onRequest = [&](WebBridge::Request r) { requests.push_back(r); };
  const std::string typed =
      "wait quorvane:mac-settings\n"
      R"(page {"kind":"setArmed","armed":true})"
      "\n";
  ASSERT_EQ(::write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ASSERT_TRUE(harness.settleUntil(
      [&] { return piped.str().find("> wait quorvane:mac-settings") != std::string::npos; }));
  harness.loop.advance(TerminalFace::kRefreshSeconds);
  harness.loop.settle();
  EXPECT_TRUE(requests.empty());

  harness.delegate->publishMacSettings();
  harness.loop.advance(TerminalFace::kRefreshSeconds);
  ASSERT_TRUE(harness.settleUntil([&] { return requests.size() == 1; }));
  EXPECT_EQ(requests[0], WebBridge::Request(WebBridge::SetArmed{true}));

  EXPECT_NE(type({"press Nothing Like This"}).find("no button \"Nothing Like This\""),
            std::string::npos);
}

TEST_F(TerminalFaceTest, AWaitCountsWhatTheCommandBeforeItPrinted) {
  // The reload's load line is printed right under the click, before the wait begins.
  const std::string shown =
      type({"click Reload", "wait main window loads again (reload)", "click Settings…"});
  EXPECT_NE(shown.find("── page event quorvane:open-settings"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("gave up waiting"), std::string::npos) << shown;
}

TEST_F(TerminalFaceTest, CommandsHeldByAWaitAnswerTheAlertsAHeldCommandOpened) {
  write({"wait quorvane:mac-settings", "click Custom…", "answer Continue", "answer OK",
         "click Reload"});
  ASSERT_TRUE(harness.settleUntil(
      [&] { return piped.str().find("> wait quorvane:mac-settings") != std::string::npos; }));
  harness.delegate->publishMacSettings();
  harness.loop.advance(TerminalFace::kRefreshSeconds);
  ASSERT_TRUE(harness.settleUntil([&] {
    face->printChanges();
    return piped.str().find("── main window loads again (reload)") != std::string::npos;
  })) << piped.str();
  // The empty address was refused, so the prompt was answered by the held command, not by a
  // session that gave up and took its safe button.
  const std::string shown = piped.str();
  EXPECT_NE(shown.find("Not a valid server URL"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("no alert is up"), std::string::npos) << shown;
}

TEST_F(TerminalFaceTest, TheEndOfTheInputAnswersEveryAlertUpAndEndsTheRun) {
  // The page records the microphone, so quitting asks first; the server prompt stacks on top.
  write({R"(page {"kind":"setMicrophoneCapture","recording":true})", "quit", "click Custom…"});
  endInput();
  ASSERT_TRUE(harness.settleUntil([&] { return runEnded(); })) << piped.str();
  const std::string shown = piped.str();
  EXPECT_NE(shown.find("the input ended: \"Custom server\" gets its safe answer"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("the input ended: \"Stop recording and quit?\" gets its safe answer"),
            std::string::npos)
      << shown;
  // "Keep Recording" is the safe answer: nothing was stopped or discarded unasked.
  EXPECT_EQ(shown.find("quorvane:discard-microphone-only"), std::string::npos) << shown;
}

TEST_F(TerminalFaceTest, WindowsOfOneTitleShowApartWithTheAddressesTheyLoaded) {
  const std::string shown = type({R"(page {"kind":"openSharesWindow","path":"/shares/a"})",
                                  R"(page {"kind":"openSharesWindow","path":"/shares/b"})"});
  // The line saying which window loaded the path, e.g. `── window 2 "Shares" loads …/shares/a`.
  const auto loadLine = [&](const std::string& path) {
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("── window ") && line.ends_with(path)) return line;
    }
    return std::string();
  };
  const std::string first = loadLine("/shares/a");
  const std::string second = loadLine("/shares/b");
  EXPECT_NE(first.find(" Shares\" loads http"), std::string::npos) << shown;
  EXPECT_NE(second.find(" Shares\" loads http"), std::string::npos) << shown;
  EXPECT_NE(first.substr(0, first.find(" loads")), second.substr(0, second.find(" loads")));
  // Each window is printed, showing its committed page.
  const std::string heading = second.substr(0, second.find(" loads")) + "\n";
  EXPECT_NE(shown.find(heading), std::string::npos) << shown;
  EXPECT_NE(shown.find("shares/b\""), std::string::npos) << shown;
}

TEST_F(TerminalFaceTest, TheUploadCardShowsBesideTheMainWindowOfTheSameTitle) {
  const std::size_t before = piped.str().size();
  harness.delegate->uploadRecapPanel()->orderFront();
  face->printChanges();
  const std::string shown = piped.str().substr(before);
  EXPECT_NE(shown.find("\"Quorvane\"\nNSPanel \"Quorvane\""), std::string::npos) << shown;
  EXPECT_EQ(shown.find("── window 1 \"Quorvane\"\nNSPanel"), std::string::npos) << shown;
}

// The "Meeting starting" card's icon button pops up its menu: the menu is printed while it is up,
// `click` chooses one of its items and it closes; a click elsewhere closes it first.
TEST_F(TerminalFaceTest, APopUpMenuIsPrintedAndItsItemsClicked) {
  MacUpcomingEvent event;
  event.id = event.eventID = "evt-1";
  event.calendarID = "primary";
  event.title = "Design review";
  event.startsAt = harness.loop.clock()->now().addingTimeInterval(60);
  event.endsAt = event.startsAt.addingTimeInterval(1800);
  // The launch's refresh writes the service's meetings when it ends: let it end first, or it takes
  // the card's meeting away.
  ASSERT_TRUE(harness.settleUntilUpcomingAnswered());
  const auto showCard = [&] {
    MacCaptureState state = harness.delegate->captureState();
    state.upcoming.status = "ready";
    state.upcoming.events = {event};
    harness.delegate->setCaptureState(state);
    face->printChanges();
  };
  showCard();
  const std::string opened = type({"press More options"});
  EXPECT_NE(opened.find("── pop-up menu of window "), std::string::npos) << opened;
  EXPECT_NE(opened.find("NSMenuItem \"Open meeting note\""), std::string::npos) << opened;
  ASSERT_TRUE(appkit::NSMenu::openPopUp());
  EXPECT_NE(type({"click Reload"}).find("── main window loads again (reload)"), std::string::npos);
  EXPECT_FALSE(appkit::NSMenu::openPopUp());

  showCard();
  type({"press More options"});
  ASSERT_TRUE(appkit::NSMenu::openPopUp());
  const std::string chosen = type({"click Open meeting note"});
  EXPECT_FALSE(appkit::NSMenu::openPopUp());
  EXPECT_NE(chosen.find("── pop-up menu of window "), std::string::npos) << chosen;
  EXPECT_NE(chosen.find(" closed"), std::string::npos) << chosen;
  // The card's action ran: the card is dismissed.
  EXPECT_FALSE(harness.delegate->preMeetingCardController()->panel()->isVisible());
  EXPECT_EQ(chosen.find("no menu item"), std::string::npos) << chosen;
}

TEST_F(TerminalFaceTest, TypeReplacesTheTextOfTheAlertsField) {
  const std::string shown =
      type({"click Custom…", "type http://127.0.0.1:4000/", "answer Continue", "answer Cancel"});
  EXPECT_NE(shown.find("Switch server to 127.0.0.1?"), std::string::npos) << shown;
  EXPECT_NE(type({"type nothing to type into"}).find("no text field to type into"),
            std::string::npos);
}

TEST_F(TerminalFaceTest, SmallFrictionsOfANewcomer) {
  struct Case {
    const char* name;
    std::string line;
    std::string shows;
    std::string never = "no such text";
  };
  const Case cases[] = {
      {"three full stops for an ellipsis", "click Settings...",
       "── page event quorvane:open-settings"},
      {"an icon by its label", "press Hide or show the sidebar",
       "── page event quorvane:toggle-sidebar"},
      {"press without a title", "press", "press needs a button's title"},
      {"about", "click About Quorvane", "── About Quorvane: the platform's standard about panel"},
      {"undo", "click Undo", "── Undo: goes to the focused text"},
      {"full screen", "click Enter Full Screen",
       "── Enter Full Screen: window 1 \"Quorvane\" enters full screen"},
      // A minimised window is out of sight, not closed.
      {"minimize", "click Minimize", "── window 1 \"Quorvane\" is minimized", "closed"},
      {"close without a key window", "click Close", "── Close: no window is key"},
      {"hide", "click Hide Quorvane", "── Hide Quorvane: Quorvane is hidden"},
  };
  harness.delegate->windowController()->window()->makeKeyAndOrderFront();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = type({c.line});
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
    EXPECT_EQ(shown.find(c.never), std::string::npos) << shown;
  }
  // Pressing nothing clicked no untitled button.
  EXPECT_EQ(type({"press"}).find("page event"), std::string::npos);
}

// A terminal obeys the control characters it is sent: a meeting title from someone else's
// invitation holding ESC [ 7 m or ESC ] 0 ; … BEL would switch it to reverse video, ring its bell
// and set its window title. Whatever the text comes from, it reaches the terminal escaped.
TEST_F(TerminalFaceTest, ControlCharactersReachTheTerminalEscaped) {
  // Reverse video, a window title ended by the bell, DEL, and C1's one-character CSI (U+009B).
  const std::string hostile =
      "\x1b[7m\x1b]0;owned\x07\x7f\xc2\x9b"
      "2J";
  const std::string escaped = R"(\u{1B}[7m\u{1B}]0;owned\u{7}\u{7F}\u{9B}2J)";
  const std::string inJSON = R"(\u001b[7m\u001b]0;owned\u0007\u007f\u009b2J)";
  const auto& window = harness.delegate->windowController();
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::string> echoed;
    std::function<void()> act;
    std::string shows;
  };
  const Case cases[] = {
      {"a meeting title from the service",
       {},
       {},
       [&] {
         MacCaptureState state = harness.delegate->captureState();
         state.upcoming.status = "ready";
         MacUpcomingEvent event;
         event.id = event.eventID = "evt-1";
         event.calendarID = "primary";
         event.title = "Design " + hostile;
         event.startsAt = harness.loop.clock()->now().addingTimeInterval(3600);
         event.endsAt = event.startsAt.addingTimeInterval(1800);
         state.upcoming.events = {event};
         harness.delegate->setCaptureState(state);
       },
       "NSMenuItem \"Design " + escaped + "\""},
      {"an upload failure the service worded (a page event)",
       {},
       {},
       [&] { window->publishCaptureUploadFailure("HTTP 500: " + hostile); },
       "HTTP 500: \\u001b[7m\\u001b]0;owned\\u0007\\u{7F}\\u{9B}2J"},
      {"a menu item's title typed",
       {"click " + hostile},
       "click " + escaped,
       nullptr,
       "no menu item \"" + escaped + "\""},
      {"a command typed", {hostile}, escaped, nullptr, "unknown command \"" + escaped + "\""},
      {"a byte of C1 outside any character typed",
       {"click A\x9b"
        "B"},
       "click A\uFFFDB",
       nullptr,
       "no menu item \"A\uFFFDB\""},
      {"a page message of a kind no one knows (a log line)",
       {R"(page {"kind":")" + inJSON + R"("})"},
       {},
       nullptr,
       "[quorvane] ignoring unknown bridge message: " + escaped},
      // A right-to-left override shows "Share…txt.exe" as a text file; an embedding, override or
      // isolate cut off from its closing mark reorders whatever the terminal prints after it.
      {"a share title reordered by an override",
       {},
       {},
       [&] {
         harness.delegate->status()->updateRecentShares(
             {{{"share-1", "Share\u202Eevil.exe\u202C.txt", "just now"}}});
       },
       "Share\\u{202E}evil.exe\\u{202C}.txt"},
      {"a meeting title cut short inside its override",
       {},
       {},
       [&] {
         MacCaptureState state = harness.delegate->captureState();
         state.upcoming.status = "ready";
         MacUpcomingEvent event;
         event.id = event.eventID = "evt-2";
         event.calendarID = "primary";
         event.title = "Design \u202Eweiver ngised with everyone who is in the team\u202C";
         event.startsAt = harness.loop.clock()->now().addingTimeInterval(3600);
         event.endsAt = event.startsAt.addingTimeInterval(1800);
         state.upcoming.events = {event};
         harness.delegate->setCaptureState(state);
       },
       "NSStatusItem \" Design \\u{202E}weiver ngised w… · 1h\""},
      {"an input line with isolates and embeddings",
       {"click A\u2066B\u2069C\u202AD\u202BE\u202C\u202DF\u2067G\u2068H"},
       "click A\\u{2066}B\\u{2069}C\\u{202A}D\\u{202B}E\\u{202C}\\u{202D}F\\u{2067}G\\u{2068}H",
       nullptr,
       "no menu item \"A\\u{2066}B\\u{2069}C"},
      {"a page message of a kind no one knows, reordered (a log line)",
       {"page {\"kind\":\"\u202Ex\"}"},
       "page {\"kind\":\"\\u{202E}x\"}",
       nullptr,
       "[quorvane] ignoring unknown bridge message: \\u{202E}x"},
      // Last: the session's end signs out.
      {"a page message the sign-in screen shows",
       {R"(page {"kind":"handoffFailed","reason":")" + inJSON + R"("})"},
       {},
       nullptr,
       "Your session expired. " + escaped},
  };
  // The launch's refresh would replace the meeting of the first case when it ends.
  ASSERT_TRUE(harness.settleUntilUpcomingAnswered());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t logged = piped.log.lines().size();
    std::string shown;
    if (c.act) {
      const std::size_t before = piped.str().size();
      c.act();
      face->printChanges();
      shown = piped.str().substr(before);
    } else {
      shown = type(c.lines, c.echoed);
    }
    const std::vector<std::string> log = piped.log.lines();
    for (auto line = log.begin() + static_cast<std::ptrdiff_t>(logged); line != log.end(); ++line)
      shown += *line + "\n";
    EXPECT_EQ(rawControls(shown), "") << shown;
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
  }
}

// The callback of a sign-in carries the session's tokens and its one-time state: its echo names
// the items of its query and fragment, never their values.
TEST_F(TerminalFaceTest, ACallbackIsEchoedWithoutItsValues) {
  struct Case {
    const char* name;
    std::string address;
    std::string echoed;
  };
  const Case cases[] = {
      {"tokens in the fragment",
       "quorvane://auth/callback?state=secret-state#access_token=secret-a&refresh_token=secret-r"
       "&expires_in=3600",
       "quorvane://auth/callback?state=…#access_token=…&refresh_token=…&expires_in=…"},
      {"a code in the query of another scheme", "https://example.com/auth?code=secret-c&x",
       "https://example.com/auth?code=…&x"},
      {"nothing to hide", "quorvane://auth/callback", "quorvane://auth/callback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = type({"callback " + c.address}, "callback " + c.echoed + "\n");
    EXPECT_NE(shown.find("no sign-in waits for that callback"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
  }
}

// However a line holding an address is typed (a callback with a blank before it, a capital or a
// tab after its word, or an address where no callback is expected), what the face echoes and quotes
// of it shows the address without the values of its query and fragment.
TEST_F(TerminalFaceTest, NoSpellingOfALineShowsTheValuesOfItsAddresses) {
  const std::string address =
      "quorvane://auth/callback?state=secret-state#access_token=secret-a&refresh_token=secret-r";
  const std::string hidden = "quorvane://auth/callback?state=…#access_token=…&refresh_token=…";
  const std::string noSignIn = "no sign-in waits for that callback";
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> shows;
  };
  const Case cases[] = {
      {"as documented", "callback " + address, {"> callback " + hidden + "\n", noSignIn}},
      {"after a blank", " callback " + address, {">  callback " + hidden + "\n", noSignIn}},
      {"after a tab", "\tcallback " + address, {"> \\tcallback " + hidden + "\n", noSignIn}},
      {"with a tab after its word", "callback\t" + address,
       {"> callback\\t" + hidden + "\n", noSignIn}},
      {"capitalised", "Callback " + address,
       {"> Callback " + hidden + "\n", "unknown command \"Callback\""}},
      {"capitalised with a tab after its word", "Callback\t" + address,
       {"> Callback\\t" + hidden + "\n", "unknown command \"Callback\""}},
      {"the address alone", address, {"> " + hidden + "\n", "unknown command \"" + hidden + "\""}},
      {"as a menu item's title", "click " + address, {"no menu item \"" + hidden + "\""}},
      {"inside a button's title", "press Open " + address + " now",
       {"no button \"Open " + hidden + " now\""}},
      {"inside a page message", R"(page {"kind":"openURL","url":")" + address + R"("})",
       {R"(> page {"kind":"openURL","url":")" + hidden + R"("})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = piped.str().size();
    const std::size_t logged = piped.log.lines().size();
    write({c.line});
    EXPECT_TRUE(harness.settleUntil([&] {
      return piped.str().find(c.shows.back(), before) != std::string::npos;
    })) << piped.str().substr(before);
    harness.loop.settle();
    face->printChanges();
    std::string shown = piped.str().substr(before);
    const std::vector<std::string> log = piped.log.lines();
    for (auto line = log.begin() + static_cast<std::ptrdiff_t>(logged); line != log.end(); ++line)
      shown += *line + "\n";
    for (const std::string& text : c.shows) EXPECT_NE(shown.find(text), std::string::npos) << shown;
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
  }
}

// Blanks before a command are not part of it: the command runs as without them.
TEST_F(TerminalFaceTest, ACommandAfterBlanksRuns) {
  EXPECT_NE(type({"   click Settings…"}).find("── page event quorvane:open-settings"),
            std::string::npos);
  EXPECT_NE(type({"\t press Hide or show the sidebar"}, "\\t press Hide or show the sidebar")
                .find("── page event quorvane:toggle-sidebar"),
            std::string::npos);
  // A wait after blanks holds the lines after it.
  write({"  wait quorvane:mac-settings", "click Nothing Like This"});
  ASSERT_TRUE(harness.settleUntil(
      [&] { return piped.str().find(">   wait quorvane:mac-settings") != std::string::npos; }));
  harness.loop.advance(TerminalFace::kRefreshSeconds);
  harness.loop.settle();
  EXPECT_EQ(piped.str().find("no menu item \"Nothing Like This\""), std::string::npos);
  harness.delegate->publishMacSettings();
  harness.loop.advance(TerminalFace::kRefreshSeconds);
  EXPECT_TRUE(harness.settleUntil([&] {
    return piped.str().find("no menu item \"Nothing Like This\"") != std::string::npos;
  })) << piped.str();
}

TEST_F(TerminalFaceTest, ALineEndingInCarriageReturnAndLineFeedRuns) {
  write({"click Settings…\r"});
  ASSERT_TRUE(harness.settleUntil([&] {
    face->printChanges();
    return piped.str().find("── page event quorvane:open-settings") != std::string::npos;
  })) << piped.str();
}

TEST_F(TerminalFaceTest, ARestartLeavesTheLinesAfterItToTheNewInstance) {
  write({"click Restart Quorvane", "wait Not signed in", "quit"});
  ASSERT_TRUE(harness.settleUntil([&] { return harness.application.isTerminating(); }));
  harness.loop.settle();
  ASSERT_EQ(harness.workspace.launches.size(), 1U);
  EXPECT_TRUE(harness.workspace.launches[0].configuration.createsNewApplicationInstance);
  EXPECT_EQ(face->stopReading(), "wait Not signed in\nquit\n");
}

// A desktop that cannot open the sign-in's addresses: xdg-open is not on the PATH (a server), or it
// is there but fails (no display: it exits 3).
struct UnopenableDesktop {
  const char* name;
  std::optional<std::string> xdgOpen;  // the script on the PATH, if any
  std::string logged;                  // why, as the log says it
};

void PrintTo(const UnopenableDesktop& desktop, std::ostream* out) { *out << desktop.name; }

class TerminalFaceWithoutADesktopTest : public TerminalFaceTest,
                                        public ::testing::WithParamInterface<UnopenableDesktop> {
 protected:
  // xdg-open's answer is awaited as long as anything in a test: on a loaded machine its ending may
  // come late, and would be taken for an opener still running.
  TerminalFaceWithoutADesktopTest()
      : TerminalFaceTest(std::make_shared<authservices::XdgBrowserOpener>(test::kEventPatience)) {
    if (GetParam().xdgOpen) {
      FileSystem::standard()->writeAtomically(bin / "xdg-open", *GetParam().xdgOpen, 0700);
    }
  }

  const std::filesystem::path bin = test::makeTemporaryDirectory("desktop");
  const test::ScopedEnvironmentVariable path{"PATH", bin.string()};
};

// The person is the browser: the address is printed to follow by hand, and the sign-in waits for
// the callback they paste.
TEST_P(TerminalFaceWithoutADesktopTest, ASignInPrintsItsAddressAndTakesThePastedCallback) {
  const std::string shown = type({R"(page {"kind":"signOut"})", "click Sign in…"});
  const std::string authorize =
      harness.service.backendURL().absoluteString() + "auth/v1/authorize?";
  const std::size_t start = shown.find(authorize);
  ASSERT_NE(start, std::string::npos) << shown;
  const std::string line = shown.substr(shown.rfind('\n', start) + 1,
                                        shown.find('\n', start) - shown.rfind('\n', start) - 1);
  EXPECT_NE(line.find("── the desktop could not open this address; follow it by hand"),
            std::string::npos)
      << line;
  EXPECT_TRUE(piped.log.contains("could not open the sign-in page: " + GetParam().logged))
      << ::testing::PrintToString(piped.log.lines());
  ASSERT_TRUE(broker->hasWaitingSession());

  const std::optional<URL> address = URL::fromString(line.substr(line.find(authorize)));
  ASSERT_TRUE(address) << line;
  const std::optional<URL> callback = test::FakeBrowser::followRedirects(*address, "quorvane");
  ASSERT_TRUE(callback);
  const std::string pasted = type({"callback " + callback->absoluteString()}, "callback quorvane:");
  EXPECT_TRUE(harness.settleUntil([&] { return harness.delegate->auth()->isSignedIn(); }));
  EXPECT_EQ(pasted.find(harness.service.currentSession().accessToken), std::string::npos) << pasted;
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, TerminalFaceWithoutADesktopTest,
    ::testing::Values(
        UnopenableDesktop{"NoXdgOpen", std::nullopt, "xdg-open is not available"},
        UnopenableDesktop{"NoDisplay", "#!/bin/sh\nexit 3\n", "xdg-open failed with exit status 3"},
        UnopenableDesktop{"OpenerKilled", "#!/bin/sh\nkill -KILL $$\n",
                          "xdg-open failed with exit status 137"}),
    [](const ::testing::TestParamInfo<UnopenableDesktop>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
