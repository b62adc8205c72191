// The titlebar row and the sign-in screen as a person meets them.
#include "QuorvaneApp/WebShell/TitlebarControls.hpp"

#include <gtest/gtest.h>

#include "QuorvaneApp/WebShell/SignInView.hpp"
#include "QuorvaneApp/WebShell/WebWindowFixture.hpp"
#include "Support/ViewSearch.hpp"

namespace quorvane {
namespace {

using test::url;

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
    SCOPED_TRACE(c.width);
    auto controls = TitlebarControls::create(c.options);
    EXPECT_EQ(controls->layoutAttribute(), appkit::NSLayoutAttribute::leading);
    const auto& row = controls->view();
    EXPECT_EQ(row->frame(), appkit::NSRect(0, 0, c.width, 28));
    std::vector<std::string> labels;
    for (const auto& view : row->subviews()) labels.push_back(view->accessibilityLabel());
    EXPECT_EQ(labels, c.labels);
    EXPECT_FALSE(controls->backButton()->isEnabled());
    EXPECT_FALSE(controls->forwardButton()->isEnabled());
    controls->backButton()->setEnabled(true);
    EXPECT_TRUE(controls->backButton()->performClick());  // no callback set: nothing happens
  }
}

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
  web->goForward();
  EXPECT_TRUE(controls->forwardButton()->isEnabled());
}

TEST(TitlebarControls, MainWindowButtonsDriveItsPage) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  const auto web = main->web();
  web->load(URLRequest(url("https://app.quorvane.test/meetings")));
  web->commitNavigation();
  const auto controls = main->titlebarControls();
  EXPECT_EQ(main->window()->titlebarAccessoryViewControllers().at(0), controls);
  web->clearIssuedScripts();
  EXPECT_TRUE(controls->sidebarButton()->performClick());
  ASSERT_EQ(web->issuedScripts().size(), 1u);
  EXPECT_EQ(web->issuedScripts()[0].source,
            "window.dispatchEvent(new CustomEvent('quorvane:toggle-sidebar'))");
  EXPECT_TRUE(controls->backButton()->performClick());
  EXPECT_EQ(web->url(), url("https://app.quorvane.test/auth/native-handoff"));
  EXPECT_TRUE(controls->forwardButton()->performClick());
  EXPECT_EQ(web->url(), url("https://app.quorvane.test/meetings"));
}

TEST(SignInView, TheButtonWaitsForTheOutcome) {
  int presses = 0;
  auto view = SignInView::create([&presses] { ++presses; });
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
  EXPECT_EQ(view->error()->stringValue(), "");
}

// The note and a failed sign-in's description (server text of any length) are read whole within
// the screen's 420 points, never cut off.
TEST(SignInView, NoteAndErrorLineShowTheirWholeText) {
  auto view = SignInView::create([] {});
  view->setFrame({0, 0, 1180, 780});
  view->finished(
      "Could not exchange the code for a session: HTTP 503: the authentication service is down "
      "for maintenance until 18:00 UTC; sign-ins made meanwhile are not kept");
  view->layoutSubtreeIfNeeded();
  const auto note = test::findViews(view, [](const appkit::NSView& candidate) {
    const auto* field = dynamic_cast<const appkit::NSTextField*>(&candidate);
    return field && field->stringValue().starts_with("Opens your browser");
  });
  ASSERT_EQ(note.size(), 1u);
  for (const auto& field : {note[0], std::static_pointer_cast<appkit::NSView>(view->error())}) {
    SCOPED_TRACE(std::static_pointer_cast<appkit::NSTextField>(field)->stringValue());
    EXPECT_LE(field->frame().width(), 420);
    EXPECT_GE(field->frame().width(), field->intrinsicContentSize().width);
    EXPECT_GE(field->frame().height(), field->intrinsicContentSize().height);
  }
  EXPECT_GT(view->error()->frame().height(), view->error()->font().lineHeight());  // wrapped
}

TEST(SignInView, DumpOfTheScreenAndTheMainWindowsRow) {
  test::WebWindowFixture f;
  auto main = f.make(WebWindowController::Role::main());
  main->show();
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
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
  }
  EXPECT_EQ(dump.find("label=\"Reload\""), std::string::npos) << dump;
}

}  // namespace
}  // namespace quorvane
