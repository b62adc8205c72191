// The titlebar row and the sign-in screen as a person meets them.
#include "QuorvaneApp/WebShell/TitlebarControls.hpp"

#include <gtest/gtest.h>

#include "QuorvaneApp/WebShell/SignInView.hpp"
#include "QuorvaneApp/WebShell/WebWindowFixture.hpp"
#include "Support/ViewSearch.hpp"

namespace quorvane {
namespace {

using test::url;

// Each case pairs the two options with the row's expected width and the accessibility labels of
// its subviews in order: the first option adds the sidebar button and an unlabelled subview before
// Back, and the second adds Reload after Forward. From the numbers, the bare row is 78 wide, the
// first option adds 35 (113) and the second adds 32 (110).
TEST(TitlebarControls, RowWidthsAndButtonsFollowTheOptions) {
  struct Case {
    TitlebarControls::Options options;
    appkit::CGFloat width;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{true, false}, 113, {"Hide or show the sidebar", "", "Back", "Forward"}},
      {{false, true}, 110, {"Back", "Forward", "Reload"}},
      {{false, false}, 78, {"Back", "Forward"}},
  };
  for (const Case& c : cases) {
    // The widths differ from case to case, so the traced width tells which case failed.
    SCOPED_TRACE(c.width);
    auto controls = TitlebarControls::create(c.options);
    EXPECT_EQ(controls->layoutAttribute(), appkit::NSLayoutAttribute::leading);
    const auto& row = controls->view();
    // The row's height is 28 and its origin is zero in every case; only the width depends on the
    // options.
    EXPECT_EQ(row->frame(), appkit::NSRect(0, 0, c.width, 28));
    std::vector<std::string> labels;
    // Labels are gathered in subview order, so moving a button within the row fails the comparison
    // as surely as dropping one.
    for (const auto& view : row->subviews()) labels.push_back(view->accessibilityLabel());
    EXPECT_EQ(labels, c.labels);
    // Before any web view is observed, both navigation buttons start disabled whatever the
    // options.
    EXPECT_FALSE(controls->backButton()->isEnabled());
    EXPECT_FALSE(controls->forwardButton()->isEnabled());
    controls->backButton()->setEnabled(true);
    // Enabling the button by hand makes performClick accept the press, which shows that a press
    // with no callback set is accepted and does nothing.
    EXPECT_TRUE(controls->backButton()->performClick());  // no callback set: nothing happens
  }
}

// Two committed pages leave one entry behind the current one, so Back is enabled and Forward is
// not; going back swaps the two.
TEST(TitlebarControls, BackAndForwardFollowTheObservedWebView) {
  test::WebWindowFixture f;
  auto web = webkit::WKWebView::create({});
  for (const char* page : {"https://a.test/1", "https://a.test/2"}) {
    web->load(URLRequest(url(page)));
    web->commitNavigation();
  }
  auto controls = TitlebarControls::create({false, true});
  controls->observe(web);  // the current values arrive at once
  EXPECT_TRUE(controls->backButton()->isEnabled());
  EXPECT_FALSE(controls->forwardButton()->isEnabled());
  web->goBack();
  EXPECT_FALSE(controls->backButton()->isEnabled());
  EXPECT_TRUE(controls->forwardButton()->isEnabled());

  controls->observe(nullptr);  // dropped: later changes do not reach the buttons
  // If the buttons still followed the view, going forward would disable Forward again, so Forward
  // staying enabled shows that nothing arrived.
  web->goForward();
  EXPECT_TRUE(controls->forwardButton()->isEnabled());
}

// The main window's row drives its own web view: the sidebar button issues one script, and Back
// and Forward walk the history that starts at the hand-off page.
TEST(TitlebarControls, MainWindowButtonsDriveItsPage) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  const auto web = main->web();
  web->load(URLRequest(url("https://app.quorvane.test/meetings")));
  web->commitNavigation();
  const auto controls = main->titlebarControls();
  EXPECT_EQ(main->window()->titlebarAccessoryViewControllers().at(0), controls);
  // Scripts issued while the page loaded are cleared, so the size check counts only the one the
  // sidebar press issues.
  web->clearIssuedScripts();
  EXPECT_TRUE(controls->sidebarButton()->performClick());
  ASSERT_EQ(web->issuedScripts().size(), 1u);
  EXPECT_EQ(web->issuedScripts()[0].source,
            "window.dispatchEvent(new CustomEvent('quorvane:toggle-sidebar'))");
  EXPECT_TRUE(controls->backButton()->performClick());
  // The first history entry is the native hand-off page that the signed-in main window loaded
  // before the meetings page.
  EXPECT_EQ(web->url(), url("https://app.quorvane.test/auth/native-handoff"));
  EXPECT_TRUE(controls->forwardButton()->performClick());
  EXPECT_EQ(web->url(), url("https://app.quorvane.test/meetings"));
}

// A press calls the callback once and locks the button until finished is called; finished with no
// message unlocks it and restores the title.
TEST(SignInView, TheButtonWaitsForTheOutcome) {
  int presses = 0;
  auto view = SignInView::create([&presses] { ++presses; });
  // A finish before any press shows its message, which lets the press below be seen to hide it.
  view->finished("Sign-in was cancelled.");
  EXPECT_FALSE(view->error()->isHidden());

  EXPECT_TRUE(view->button()->performClick());
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(view->button()->isEnabled());
  EXPECT_EQ(view->button()->title(), "Waiting for your browser\xe2\x80\xa6");
  EXPECT_TRUE(view->error()->isHidden());
  EXPECT_FALSE(view->button()->performClick());  // a second press is impossible
  EXPECT_EQ(presses, 1);

  view->finished(std::nullopt);
  EXPECT_TRUE(view->button()->isEnabled());
  EXPECT_EQ(view->button()->title(), "Sign in with Google");
  EXPECT_TRUE(view->error()->isHidden());
  // A finish without a message empties the error text as well as hiding it.
  EXPECT_EQ(view->error()->stringValue(), "");
}

// Of the screen's texts only the pitch wraps, centred within 380 points; the note and the error
// line are plain one-line labels, so a long failure description is cut at the screen's 420 points.
TEST(SignInView, OnlyThePitchWrapsTheNoteAndErrorLineArePlainLabels) {
  // The frame is wide enough that only the text widths set by the view limit the fields, and the
  // message is far longer than 420 points, so the cut is exercised.
  auto view = SignInView::create([] {});
  view->setFrame({0, 0, 1180, 780});
  view->finished(
      "Could not exchange the code for a session: HTTP 503: the authentication service is down "
      "for maintenance until 18:00 UTC; sign-ins made meanwhile are not kept");
  // Frames are only meaningful after layout has run.
  view->layoutSubtreeIfNeeded();
  // Finds the text fields whose text starts with the prefix; it returns null unless exactly one
  // matches, so a missing or repeated text fails the ASSERT below.
  const auto field = [&view](std::string_view prefix) {
    const auto found = test::findViews(view, [prefix](const appkit::NSView& candidate) {
      const auto* text = dynamic_cast<const appkit::NSTextField*>(&candidate);
      return text && text->stringValue().starts_with(prefix);
    });
    return found.size() == 1 ? std::static_pointer_cast<appkit::NSTextField>(found[0]) : nullptr;
  };
  struct Case {
    const char* name;
    std::shared_ptr<appkit::NSTextField> field;
    bool wraps;
  };
  const Case cases[] = {{"pitch", field("Records the whole meeting"), true},
                        {"note", field("Opens your browser"), false},
                        {"error line", view->error(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.field);
    // Compared as Booleans: the wrapping field must use word wrapping, and the plain labels must
    // use any other mode.
    EXPECT_EQ(c.field->lineBreakMode() == appkit::NSLineBreakMode::byWordWrapping, c.wraps);
    EXPECT_EQ(c.field->alignment(),
              c.wraps ? appkit::NSTextAlignment::center : appkit::NSTextAlignment::natural);
    // A preferred width of 0 on the labels means no wrapping width is set for them.
    EXPECT_EQ(c.field->preferredMaxLayoutWidth(), c.wraps ? 380 : 0);
    EXPECT_LE(c.field->frame().width(), 420);
    if (!c.wraps) {
      // A one-line label is exactly one line of its font high, even with the long error text.
      EXPECT_EQ(c.field->frame().height(), c.field->font().lineHeight());
    }
  }
}

// A main window with no stored session shows the sign-in screen, and the dump holds the screen's
// texts and the row's labels; the main window's row has no Reload button.
TEST(SignInView, DumpOfTheScreenAndTheMainWindowsRow) {
  test::WebWindowFixture f;
  auto main = f.make(WebWindowController::Role::main());
  main->show();
  // The sign-in view is only in place once the loop has settled.
  f.settle();
  ASSERT_TRUE(main->signInView());
  main->window()->contentView()->layoutSubtreeIfNeeded();
  const std::string dump = main->window()->dump();
  for (const char* text :
       {"\"Quorvane\"",
        "\"Records the whole meeting \xe2\x80\x94 the people on the other end too, not just your "
        "microphone \xe2\x80\x94 and writes it up.\"",
        "\"Sign in with Google\"",
        "\"Opens your browser to sign in. Google does not allow sign-in inside an app window.\"",
        "label=\"Hide or show the sidebar\"", "label=\"Back\"", "label=\"Forward\""}) {
    // On a miss the whole dump is printed next to the missing text.
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
  }
  EXPECT_EQ(dump.find("label=\"Reload\""), std::string::npos) << dump;
}

}  // namespace
}  // namespace quorvane
