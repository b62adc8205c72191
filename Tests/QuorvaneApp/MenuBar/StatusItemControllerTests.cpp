/*
 * Checks the menu bar status item controller. make builds a controller whose callbacks push a name
 * into calls, backed by a workspace whose display options the test controls and which opens
 * nothing. Text dumps of the status item and its menu are compared for signed-out, idle, recording
 * and paused states, along with how the server submenu tracks the server in use. Other cases check
 * that each item reaches its callback, when a render happens, that display-option changes are
 * observed only while the controller lives, and the glyph bitmap's size, colour and contrast ring.
 */
#include "QuorvaneApp/MenuBar/StatusItemController.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/WindowPainter.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/MenuPicture.hpp"

namespace quorvane {
namespace {

using appkit::NSMenu;
using appkit::NSMenuItem;

// A workspace whose display options the test sets; it opens nothing.
class TestWorkspace final : public appkit::NSWorkspace {
 public:
  // The open, reveal and launch overrides do nothing, so menu actions in these tests never leave
  // the process.
  static std::shared_ptr<TestWorkspace> create() {
    return std::shared_ptr<TestWorkspace>(new TestWorkspace);
  }

 private:
  bool doOpen(const URL&) override { return false; }
  void doReveal(const std::vector<std::filesystem::path>&) override {}
  bool doOpenApplication(const std::filesystem::path&,
                         const appkit::NSWorkspaceOpenConfiguration&) override {
    return false;
  }
};

// The result is dereferenced directly, so this is only called with literal URLs that parse.
URL url(std::string_view text) { return *URL::fromString(text); }

// The empty "Tomorrow" section is absent from kAgendaLines, so a section without rows gets no
// header.
MacMenuAgendaPresentation agenda() {
  MacMenuAgendaPresentation result;
  result.sections.push_back(
      {"nearest", "Next", {{"e1", "Standup", "Daily standup", "09:30–09:45", std::nullopt}}});
  result.sections.push_back({"day-1", "Tomorrow", {}});
  result.sections.push_back(
      {"day-2", "Wed 14 May", {{"e2", "Planning", "Quarterly planning", "14:00–15:00", "m2"}}});
  return result;
}

// A share's age text becomes "Synced 5m ago" on the second line of its row in the dump.
MacRecentSharesPresentation shares() {
  return {{{"a1", "Launch notes", "5m ago"}, {"a2", "Roadmap", "2d ago"}}};
}

class StatusItemControllerTest : public ::testing::Test {
 protected:
  // The server in use and the default server are both localhost here. That is why kServerAndTail
  // shows both the default item and the Local item checked.
  std::shared_ptr<StatusItemController> make(URL server = url("http://localhost:3000"),
                                             bool updateFeed = true) {
    StatusItemController::Callbacks callbacks;
    // The name is captured by value, so each callback records its own name.
    const auto record = [this](std::string name) {
      return [this, name] { calls.push_back(name); };
    };
    callbacks.onOpen = record("open");
    callbacks.onOpenShares = record("openShares");
    callbacks.onOpenTodolist = record("openTodolist");
    callbacks.onCheckForUpdates = record("checkForUpdates");
    callbacks.onNewNote = record("newNote");
    callbacks.onSignIn = record("signIn");
    callbacks.onToggleRecording = record("toggleRecording");
    callbacks.onTogglePause = record("togglePause");
    callbacks.onOpenSettings = record("openSettings");
    callbacks.onGrantDictationAccess = record("grantDictationAccess");
    callbacks.onRestart = record("restart");
    // Choosing the default server passes nullopt, recorded as "default".
    callbacks.onSelectServer = [this](std::optional<URL> chosen) {
      calls.push_back("selectServer " + (chosen ? chosen->absoluteString() : "default"));
    };
    callbacks.onSelectCustomServer = record("selectCustomServer");
    callbacks.onMenuWillOpen = record("menuWillOpen");
    callbacks.onOpenContext = record("openContext");
    callbacks.onOpenUpcomingEvent = [this](std::string id) { calls.push_back("event " + id); };
    callbacks.onOpenRecentShare = [this](std::string id) { calls.push_back("share " + id); };
    return StatusItemController::create(std::move(callbacks), std::move(server),
                                        url("http://localhost:3000"),
                                        {.workspace = workspace, .hasUpdateFeed = updateFeed});
  }

  test::MainLoopHarness harness;
  // Shared with the controller, so a test can change display options after creation and see the
  // controller react.
  std::shared_ptr<TestWorkspace> workspace = TestWorkspace::create();
  std::vector<std::string> calls;
};

CaptureConditions signedIn() {
  CaptureConditions conditions;
  conditions.signedIn = true;
  return conditions;
}

CaptureConditions recording(bool paused) {
  CaptureConditions conditions = signedIn();
  conditions.recording = true;
  conditions.paused = paused;
  return conditions;
}

// Both the default ("localhost") and the Local item are checked because make uses the same URL for
// the server in use and the default.
constexpr const char* kServerAndTail =
    "  ---\n"
    "  NSMenuItem \"Server\"\n"
    "    NSMenuItem \"localhost\" state=on\n"
    "    NSMenuItem \"Local (http://localhost:3000)\" state=on\n"
    "    ---\n"
    "    NSMenuItem \"Custom…\"\n";
constexpr const char* kRestartQuit =
    "  ---\n"
    "  NSMenuItem \"Restart Quorvane\"\n"
    "  NSMenuItem \"Quit Quorvane\" ⌘Q\n";
// An agenda row is titled with the short name, shows name and time on two lines, and carries a
// tooltip built from the long title.
constexpr const char* kAgendaLines =
    "  Header \"Next\"\n"
    "  NSMenuItem \"Standup\" attributed=\"Standup\\n09:30–09:45\" tooltip=\"Open Daily standup in "
    "Quorvane\"\n"
    "  Header \"Wed 14 May\"\n"
    "  NSMenuItem \"Planning\" attributed=\"Planning\\n14:00–15:00\" tooltip=\"Open Quarterly "
    "planning in Quorvane\"\n"
    "  ---\n";
constexpr const char* kOpenLines =
    "  NSMenuItem \"Open Quorvane\" ⌘O\n"
    "  NSMenuItem \"Open Shares\" ⇧⌘O tooltip=\"Files an AI tool made, and who can read them\"\n"
    "  NSMenuItem \"Open Todolist\" ⇧⌘T tooltip=\"Everything your meetings asked of you\"\n";
// Recent shares sit under a "Recent syncs" header between separators.
constexpr const char* kShareLines =
    "  ---\n"
    "  Header \"Recent syncs\"\n"
    "  NSMenuItem \"Launch notes\" attributed=\"Launch notes\\nSynced 5m ago\" tooltip=\"Open "
    "Launch notes in Shares\"\n"
    "  NSMenuItem \"Roadmap\" attributed=\"Roadmap\\nSynced 2d ago\" tooltip=\"Open Roadmap in "
    "Shares\"\n"
    "  ---\n";

// The whole status item: button line and menu, for the combinations a person meets.
TEST_F(StatusItemControllerTest, DumpsTheStatusMenuForEachState) {
  struct Case {
    const char* name;
    CaptureConditions conditions;
    bool withAgenda;
    bool withShares;
    std::optional<std::string> title;
    std::optional<std::string> spoken;
    std::optional<std::string> eventID;
    bool dictationNeedsAccess;
    bool updateFeed;
    std::string dump;
  };
  // Signed out, the item shows no title and a template glyph, with "Not signed in" as tooltip and
  // label.
  const std::string signedOutLine =
      "NSStatusItem \"\" image=\"bitmap 16x16 template\" tooltip=\"Not signed in\" label=\"Not "
      "signed in\"\n";
  // Signed out, the agenda is still listed but shares are hidden even though they were given. When
  // the supplementary event id matches the agenda's first row, no top line is added. An id outside
  // the agenda (e9) gets a top line that opens it. The spoken text feeds the tooltip as "Idle. …",
  // and without it the tooltip is just "Idle". While recording, the glyph loses its template flag;
  // while paused it keeps it.
  const Case cases[] = {
      {"signed out, agenda still shown, shares hidden, no update feed", CaptureConditions{}, true,
       true, std::nullopt, std::nullopt, std::nullopt, false, false,
       signedOutLine + "  NSMenuItem \"Not signed in\" disabled\n  ---\n" + kAgendaLines +
           "  NSMenuItem \"Sign in…\"\n" + kServerAndTail + kRestartQuit},
      {"next meeting is the agenda's first row: no top line", signedIn(), true, true,
       "Standup in 5m", "Standup in 5 minutes", "e1", false, true,
       "NSStatusItem \" Standup in 5m\" image=\"bitmap 16x16 template\" tooltip=\"Idle. Standup in "
       "5 "
       "minutes\" label=\"Idle. Standup in 5 minutes\"\n" +
           std::string(kAgendaLines) + kOpenLines + kShareLines +
           "  NSMenuItem \"New note\" ⌘N\n  NSMenuItem \"Settings…\" ⌘,\n" + kServerAndTail +
           "  NSMenuItem \"Check for Updates…\"\n" + kRestartQuit},
      {"next meeting outside the agenda opens it from the top line", signedIn(), false, false,
       "Review in 1h", std::nullopt, "e9", false, false,
       "NSStatusItem \" Review in 1h\" image=\"bitmap 16x16 template\" tooltip=\"Idle\" "
       "label=\"Idle\"\n"
       "  NSMenuItem \"Review in 1h\" tooltip=\"Open this meeting in Quorvane\"\n  ---\n" +
           std::string(kOpenLines) +
           "  NSMenuItem \"New note\" ⌘N\n  NSMenuItem \"Settings…\" ⌘,\n" + kServerAndTail +
           kRestartQuit},
      {"recording, shares hidden when there are none", recording(false), false, false, std::nullopt,
       std::nullopt, std::nullopt, false, false,
       "NSStatusItem \"\" image=\"bitmap 16x16\" tooltip=\"RECORDING\" label=\"RECORDING\"\n"
       "  NSMenuItem \"RECORDING\" disabled\n  ---\n" +
           std::string(kOpenLines) +
           "  NSMenuItem \"Pause recording\"\n  NSMenuItem \"Stop recording\" ⌘R\n"
           "  NSMenuItem \"Settings…\" ⌘,\n" +
           kServerAndTail + kRestartQuit},
      {"paused, with dictation needing access", recording(true), false, true, std::nullopt,
       std::nullopt, std::nullopt, true, false,
       "NSStatusItem \"\" image=\"bitmap 16x16 template\" tooltip=\"Paused — nothing is being "
       "recorded\" label=\"Paused — nothing is being recorded\"\n"
       "  NSMenuItem \"Paused — nothing is being recorded\" disabled\n  ---\n" +
           std::string(kOpenLines) + kShareLines +
           "  NSMenuItem \"Resume recording\"\n  NSMenuItem \"Stop recording\" ⌘R\n"
           "  NSMenuItem \"Allow dictation to type…\" tooltip=\"macOS needs Accessibility "
           "permission "
           "before Quorvane can type for you\"\n"
           "  NSMenuItem \"Settings…\" ⌘,\n" +
           kServerAndTail + kRestartQuit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh controller per case, so agenda, shares and flags from one case never leak into the
    // next.
    auto controller = make(url("http://localhost:3000"), c.updateFeed);
    if (c.withAgenda) controller->updateUpcomingAgenda(agenda());
    if (c.withShares) controller->updateRecentShares(shares());
    controller->updateSupplementaryTitle(c.title, c.spoken, c.eventID);
    controller->setDictationNeedsAccess(c.dictationNeedsAccess);
    controller->update(c.conditions);
    EXPECT_EQ(controller->item()->dump(), c.dump);
  }
}

// Items are searched depth-first into submenus, and the first item with that title wins; null
// comes back if none matches.
std::shared_ptr<NSMenuItem> itemTitled(const std::shared_ptr<NSMenu>& menu,
                                       std::string_view title) {
  for (const auto& item : menu->items()) {
    if (item->title() == title) return item;
    if (item->hasSubmenu()) {
      if (auto inner = itemTitled(item->submenu(), title)) return inner;
    }
  }
  return nullptr;
}

// The full menu and the Server submenu are painted into PNG files at scale 2.
TEST_F(StatusItemControllerTest, PaintsTheStatusMenu) {
  auto controller = make();
  controller->updateUpcomingAgenda(agenda());
  controller->updateRecentShares(shares());
  controller->updateSupplementaryTitle("Review in 1h", std::nullopt, "e9");
  controller->update(recording(false));
  const auto& menu = controller->item()->menu();
  EXPECT_TRUE(appkit::WindowPainter::writePNG(*test::menuPicture(*menu),
                                              QUORVANE_ARTIFACTS_DIR "/StatusMenu.png", 2));
  EXPECT_TRUE(
      appkit::WindowPainter::writePNG(*test::menuPicture(*itemTitled(menu, "Server")->submenu()),
                                      QUORVANE_ARTIFACTS_DIR "/StatusMenuServer.png", 2));
}

// The submenu title is plain "Server" when the server in use is the default, "Server: Local" for
// the local URL, and otherwise names the custom host. Port and path are dropped
// (staging.example.com:8443/app shows as staging.example.com). A URL without a host is shown
// whole, as in quorvane:custom and mailto:team.
TEST_F(StatusItemControllerTest, ServerSubmenuFollowsTheServerInUse) {
  struct Case {
    const char* server;
    const char* defaultServer;
    std::string dump;
  };
  const Case cases[] = {
      {"https://app.example.com", "https://app.example.com",
       "NSMenuItem \"Server\"\n  NSMenuItem \"app.example.com\" state=on\n"
       "  NSMenuItem \"Local (http://localhost:3000)\"\n  ---\n  NSMenuItem \"Custom…\"\n"},
      {"http://localhost:3000", "https://app.example.com",
       "NSMenuItem \"Server: Local\"\n  NSMenuItem \"app.example.com\"\n"
       "  NSMenuItem \"Local (http://localhost:3000)\" state=on\n  ---\n  NSMenuItem "
       "\"Custom…\"\n"},
      {"https://staging.example.com:8443/app", "https://app.example.com",
       "NSMenuItem \"Server: staging.example.com\"\n  NSMenuItem \"app.example.com\"\n"
       "  NSMenuItem \"Local (http://localhost:3000)\"\n  ---\n"
       "  NSMenuItem \"Custom (staging.example.com)…\" state=on\n"},
      {"quorvane:custom", "mailto:team",
       "NSMenuItem \"Server: Custom\"\n  NSMenuItem \"mailto:team\"\n"
       "  NSMenuItem \"Local (http://localhost:3000)\"\n  ---\n"
       "  NSMenuItem \"Custom (quorvane:custom)…\" state=on\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    // Empty callbacks are enough here: the submenu is only dumped and never clicked.
    StatusItemController::Callbacks callbacks;
    auto controller = StatusItemController::create(callbacks, url(c.server), url(c.defaultServer),
                                                   {.workspace = workspace});
    const auto& items = controller->item()->menu()->items();
    // The Server item is the only top-level item with a submenu, so the first item that has one is
    // it.
    const auto server = std::find_if(items.begin(), items.end(),
                                     [](const auto& item) { return item->hasSubmenu(); });
    ASSERT_NE(server, items.end());
    EXPECT_EQ((*server)->dumpLine(0) + "\n" + (*server)->submenu()->dump(1), c.dump);
  }
}

// Every actionable item reaches its own callback once; rows pass the id they carry.
TEST_F(StatusItemControllerTest, EachItemCallsItsCallback) {
  // With app.example.com in use and localhost as default, the custom item reads "Custom
  // (app.example.com)…" and the "localhost" item selects the default.
  auto controller = make(url("https://app.example.com"));
  controller->updateUpcomingAgenda(agenda());
  controller->updateRecentShares(shares());
  // e9 is not in the agenda, so "Review" becomes the top line and opens the context.
  controller->updateSupplementaryTitle("Review", std::nullopt, "e9");
  controller->setDictationNeedsAccess(true);
  const std::pair<const char*, const char*> table[] = {
      {"Review", "openContext"},
      {"Standup", "event e1"},
      {"Planning", "event e2"},
      {"Open Quorvane", "open"},
      {"Open Shares", "openShares"},
      {"Open Todolist", "openTodolist"},
      {"Launch notes", "share a1"},
      {"New note", "newNote"},
      {"Allow dictation to type…", "grantDictationAccess"},
      {"Settings…", "openSettings"},
      {"localhost", "selectServer default"},
      {"Local (http://localhost:3000)", "selectServer http://localhost:3000"},
      {"Custom (app.example.com)…", "selectCustomServer"},
      {"Check for Updates…", "checkForUpdates"},
      {"Restart Quorvane", "restart"},
  };
  for (const auto& [title, call] : table) {
    SCOPED_TRACE(title);
    calls.clear();
    auto item = itemTitled(controller->item()->menu(), title);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->performAction());
    EXPECT_EQ(calls, std::vector<std::string>{call});
  }

  // The pause and stop items exist only while recording, and sign-in only while signed out, so the
  // state changes before each check.
  controller->update(recording(false));
  for (const auto& [title, call] : {std::pair{"Pause recording", "togglePause"},
                                    std::pair{"Stop recording", "toggleRecording"}}) {
    calls.clear();
    ASSERT_TRUE(itemTitled(controller->item()->menu(), title)->performAction());
    EXPECT_EQ(calls, std::vector<std::string>{call});
  }
  controller->update(CaptureConditions{});
  calls.clear();
  ASSERT_TRUE(itemTitled(controller->item()->menu(), "Sign in…")->performAction());
  EXPECT_EQ(calls, std::vector<std::string>{"signIn"});

  calls.clear();
  // Opening the menu reports only menuWillOpen and no item callback.
  controller->item()->menu()->simulateOpen();
  EXPECT_EQ(calls, std::vector<std::string>{"menuWillOpen"});
}

// An agenda row passes on only a text id; with an integer as its represented object, clicking it
// calls nothing.
TEST_F(StatusItemControllerTest, RowWithoutTextIDDoesNothing) {
  auto controller = make();
  controller->updateUpcomingAgenda(agenda());
  auto row = itemTitled(controller->item()->menu(), "Standup");
  row->setRepresentedObject(42);
  row->performAction();
  EXPECT_TRUE(calls.empty());
}

// Quit asks the application object to terminate directly and calls no callback, so the application
// must exist before the click.
TEST_F(StatusItemControllerTest, QuitAsksTheApplicationToTerminate) {
  auto application = appkit::NSApplication::create(harness.loop());
  auto controller = make();
  itemTitled(controller->item()->menu(), "Quit Quorvane")->performAction();
  EXPECT_TRUE(application->isTerminating());
  EXPECT_TRUE(calls.empty());
}

// Creating the controller renders once. Shares and the access flag re-render only when their value
// changes: an empty list and false match the start, and repeats count once, giving +2. An agenda
// update renders even when empty and replaces the menu object.
TEST_F(StatusItemControllerTest, RendersOnlyWhenSharesOrAccessFlagChange) {
  auto controller = make();
  const int initial = controller->renderCount();
  EXPECT_EQ(initial, 1);
  const std::shared_ptr<NSMenu> menu = controller->item()->menu();
  controller->updateRecentShares(MacRecentSharesPresentation{});
  controller->setDictationNeedsAccess(false);
  EXPECT_EQ(controller->renderCount(), initial);
  EXPECT_EQ(controller->item()->menu(), menu);

  controller->updateRecentShares(shares());
  controller->updateRecentShares(shares());
  controller->setDictationNeedsAccess(true);
  controller->setDictationNeedsAccess(true);
  EXPECT_EQ(controller->renderCount(), initial + 2);
  controller->updateUpcomingAgenda(MacMenuAgendaPresentation{});
  EXPECT_EQ(controller->renderCount(), initial + 3);
  EXPECT_NE(controller->item()->menu(), menu);
}

// A display-option change re-renders, and without colour the recording glyph becomes a template.
// Destroying the controller removes its observer.
TEST_F(StatusItemControllerTest, DisplayOptionChangesReRenderUntilTheControllerIsGone) {
  auto controller = make();
  controller->update(recording(false));
  ASSERT_FALSE(controller->item()->button()->image()->isTemplate());
  const int before = controller->renderCount();
  workspace->setAccessibilityDisplayOptions({.differentiateWithoutColor = true});
  EXPECT_EQ(controller->renderCount(), before + 1);
  EXPECT_TRUE(controller->item()->button()->image()->isTemplate());

  std::weak_ptr<StatusItemController> weak = controller;
  controller.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(workspace->notificationCenter().observerCount(
                appkit::NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification),
            0u);
  // With no observer left, this notification reaches nothing.
  workspace->setAccessibilityDisplayOptions({});  // nothing left to call
}

// Samples the glyph bitmap at a point given in glyph points (y up).
cg::RGBA8 pixelAt(const appkit::NSImage& image, double x, double y) {
  const cg::CGImage& bitmap = *image.cgImage();
  const double scale = static_cast<double>(bitmap.width()) / 16;
  return bitmap.pixel(static_cast<std::size_t>(x * scale),
                      bitmap.height() - 1 - static_cast<std::size_t>(y * scale));
}

// The glyph stays 16 points wide and its bitmap side is 16 times the screen scale: 1.5 gives 24.
// With no screen it is drawn at 2x, and a scale below 1 is raised to 1. It is a template image
// unless recording, not paused and colour is allowed.
TEST_F(StatusItemControllerTest, GlyphIsColouredOnlyWhileRecordingAndFollowsTheScreenScale) {
  struct Case {
    const char* name;
    CaptureConditions conditions;
    appkit::NSWorkspaceAccessibilityDisplayOptions options;
    std::optional<double> screenScale;  // none: no screen at all
    bool isTemplate;
    std::size_t side;
  };
  const Case cases[] = {
      {"idle at 2x", signedIn(), {}, 2.0, true, 32},
      {"recording at 1x", recording(false), {}, 1.0, false, 16},
      {"recording at 1.5x", recording(false), {}, 1.5, false, 24},
      {"recording without colour",
       recording(false),
       {.differentiateWithoutColor = true},
       2.0,
       true,
       32},
      {"paused", recording(true), {}, 2.0, true, 32},
      {"no screen reads as 2x", recording(false), {}, std::nullopt, false, 32},
      {"a scale below 1 reads as 1", signedIn(), {}, 0.5, true, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<appkit::NSScreen> screens;
    if (c.screenScale) {
      appkit::NSScreen screen = appkit::NSScreen::standard();
      screen.backingScaleFactor = *c.screenScale;
      screens.push_back(screen);
    }
    appkit::NSScreen::setScreens(screens);
    // Options are set before make so the new controller reads them from the start.
    workspace->setAccessibilityDisplayOptions(c.options);
    auto controller = make();
    controller->update(c.conditions);
    const auto& image = controller->item()->button()->image();
    EXPECT_EQ(image->isTemplate(), c.isTemplate);
    EXPECT_EQ(image->size().width, 16);
    ASSERT_TRUE(image->cgImage());
    EXPECT_EQ(image->cgImage()->width(), c.side);
    EXPECT_EQ(image->cgImage()->height(), c.side);
    const auto centre = pixelAt(*image, 8, 8);
    // The red centre is checked only for the coloured recording glyph; template glyphs are not
    // sampled for colour.
    if (c.conditions.recording && !c.conditions.paused && !c.isTemplate) {
      EXPECT_GT(centre.red, 200);  // the recording red
      EXPECT_LT(centre.green, 80);
    }
  }
  // Screens are process-wide, so the standard screen is put back for later tests.
  appkit::NSScreen::setScreens({appkit::NSScreen::standard()});
}

// Increase contrast adds a ring just outside the glyph: white in a dark appearance, black in a
// light one; without it that ring stays clear.
TEST_F(StatusItemControllerTest, IncreaseContrastOutlinesTheRecordingGlyph) {
  const double ringX = 8 + 5.76 + 0.36;  // the ring's radius grown by a quarter line width
  // Dark appearance expects a white ring (255) and light appearance a black one (0).
  for (const auto& [appearance, expected] : {std::pair{appkit::NSAppearanceNameDarkAqua, 255},
                                             std::pair{appkit::NSAppearanceNameAqua, 0}}) {
    SCOPED_TRACE(appearance);
    appkit::NSAppearance::setCurrent(*appkit::NSAppearance::named(appearance));
    workspace->setAccessibilityDisplayOptions({.increaseContrast = true});
    auto controller = make();
    controller->update(recording(false));
    const auto pixel = pixelAt(*controller->item()->button()->image(), ringX, 8);
    EXPECT_GT(pixel.alpha, 200);
    EXPECT_NEAR(pixel.red, expected, 3);
    EXPECT_NEAR(pixel.green, expected, 3);
    workspace->setAccessibilityDisplayOptions({});
    // Passing through paused and back redraws the recording glyph with contrast now off.
    controller->update(recording(true));
    controller->update(recording(false));
    // Half a point further out, the ring must be nearly clear once contrast is off.
    EXPECT_LT(pixelAt(*controller->item()->button()->image(), ringX + 0.5, 8).alpha, 40);
  }
  // The appearance is process-wide, so light Aqua is put back after both passes.
  appkit::NSAppearance::setCurrent(*appkit::NSAppearance::named(appkit::NSAppearanceNameAqua));
}

}  // namespace
}  // namespace quorvane
