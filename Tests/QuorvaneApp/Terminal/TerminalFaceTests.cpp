// The terminal face over the launched coordinator: what a person sees, and the commands reaching
// the wired controllers.
#include "QuorvaneApp/Terminal/TerminalFace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "Support/CoordinatorHarness.hpp"

namespace quorvane {
namespace {

class TerminalFaceTest : public ::testing::Test {
 protected:
  TerminalFaceTest() {
    EXPECT_EQ(::pipe(input), 0);
    harness.storeSession();
    harness.launch();
    face = TerminalFace::create(
        harness.loop.loop(), harness.loop.clock(), harness.application,
        std::make_shared<authservices::WebAuthenticationBroker>(nullptr),
        [this] { return harness.delegate->windowController()->web(); }, input[0], out);
    harness.application.setModalResponder(face);
    face->printChanges();
  }
  ~TerminalFaceTest() override {
    ::close(input[1]);
    harness.settleUntil([&] { return harness.application.isTerminating(); });
    ::close(input[0]);
  }

  // Types the lines at once (an alert waits for its answer inside the line before) and waits until
  // the face echoed the last one and its effects settled; answers what was printed meanwhile.
  std::string type(const std::vector<std::string>& lines) {
    const std::size_t before = out.str().size();
    std::string typed;
    for (const std::string& line : lines) typed += line + "\n";
    EXPECT_EQ(::write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_TRUE(harness.settleUntil(
        [&] { return out.str().find("> " + lines.back(), before) != std::string::npos; }));
    harness.loop.settle();
    face->printChanges();
    return out.str().substr(before);
  }

  test::CoordinatorHarness harness;
  int input[2] = {-1, -1};
  std::ostringstream out;
  std::shared_ptr<TerminalFace> face;
};

TEST_F(TerminalFaceTest, ShowsTheStatusMenuTheMainWindowAndItsLoads) {
  const std::string shown = out.str();
  EXPECT_NE(shown.find("── status item 1"), std::string::npos);
  EXPECT_NE(shown.find("NSMenuItem \"Open Quorvane\""), std::string::npos);
  EXPECT_NE(shown.find("── window \"Quorvane\""), std::string::npos);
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
  const std::size_t before = out.str().size();
  for (int tick = 0; tick < 3; ++tick) window->publish(recording);  // level ticks while recording
  recording.paused = true;
  window->publish(recording);
  face->printChanges();
  const std::string shown = out.str().substr(before);
  EXPECT_EQ(count(shown, "── page event quorvane:state"), 2U) << shown;
  EXPECT_EQ(count(shown, "\"paused\":true"), 1U) << shown;
}

// The web view keeps only its newest scripts: a long recording's level ticks must not silence the
// page events after them.
TEST_F(TerminalFaceTest, PageEventsShowOnceTheWebViewsRecordIsFull) {
  const auto& window = harness.delegate->windowController();
  CaptureConditions recording;
  recording.recording = true;
  const std::size_t before = out.str().size();
  for (const bool paused : {false, true}) {
    for (std::size_t tick = 0; tick < webkit::WKWebView::kKeptScripts; ++tick) {
      window->publishLevel(0.5F);
    }
    recording.paused = paused;
    window->publish(recording);
    face->printChanges();
  }
  const std::string shown = out.str().substr(before);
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
      [&] { return out.str().find("> wait quorvane:mac-settings") != std::string::npos; }));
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

}  // namespace
}  // namespace quorvane
