// The dormant dictation wiring against a fake dictation controller: the server's switch, the
// access flag, the failure path and the one-time Accessibility prompt.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <gtest/gtest.h>

#include "Platform/Foundation/Log.hpp"
#include "Support/CoordinatorHarness.hpp"

namespace quorvane {
namespace {

using test::FakeReply;
using test::FakeRoute;

class FakeDictation final : public DictationPort {
 public:
  void setEnabled(bool enabled) override { enabledCalls.push_back(enabled); }
  void refreshPermissions() override { ++permissionRefreshes; }
  void setMeetingCapturing(bool capturing) override { capturing_ = capturing; }

  std::vector<bool> enabledCalls;
  int permissionRefreshes = 0;
  std::optional<bool> capturing_;
};

class AppDelegateDictationTest : public ::testing::Test {
 protected:
  AppDelegateDictationTest()
      : harness([this](AppDelegate::Dependencies& d) { d.dictation = dictation; }) {
    harness.storeSession();
    harness.launch();
    // The main window's first showing activates the application, which refreshes dictation.
    EXPECT_TRUE(harness.settleUntil([&] { return !dictation->enabledCalls.empty(); }));
  }

  AppDelegate& delegate() { return *harness.delegate; }

  // Runs one refresh to its end.
  void refresh() {
    const std::size_t before = dictation->enabledCalls.size();
    delegate().refreshDictationConfig();
    ASSERT_TRUE(harness.settleUntil([&] { return dictation->enabledCalls.size() > before; }));
  }

  void answerConfig(bool enabled) {
    harness.service.script(
        FakeRoute::dictationConfig,
        FakeReply::json(200, std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
                                 R"(,"keyterms":["Quorvane"],"noVerbatim":false})"));
  }

  std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>();
  test::CoordinatorHarness harness;
};

TEST_F(AppDelegateDictationTest, FollowsTheServerSwitchAndFlagsMissingTrust) {
  answerConfig(true);
  refresh();
  EXPECT_EQ(dictation->enabledCalls.back(), true);
  EXPECT_TRUE(delegate().dictationNeedsAccess());
  EXPECT_EQ(harness.defaults->boolForKey(AppDelegate::kDictationEnabledKey), true);
  ASSERT_TRUE(delegate().cachedDictationConfig().has_value());
  EXPECT_EQ(delegate().cachedDictationConfig()->keyterms, std::vector<std::string>{"Quorvane"});

  harness.accessibility->setTrusted(true);
  answerConfig(true);
  refresh();
  EXPECT_FALSE(delegate().dictationNeedsAccess());

  harness.accessibility->setTrusted(false);
  answerConfig(false);
  refresh();
  EXPECT_EQ(dictation->enabledCalls.back(), false);
  EXPECT_FALSE(delegate().dictationNeedsAccess());
  EXPECT_EQ(harness.defaults->boolForKey(AppDelegate::kDictationEnabledKey), false);
}

TEST_F(AppDelegateDictationTest, AFailedFetchSwitchesOffLogsAndKeepsTheCache) {
  answerConfig(true);
  refresh();
  const std::optional<MacDictationConfig> cached = delegate().cachedDictationConfig();

  harness.service.script(FakeRoute::dictationConfig, FakeReply::text(500, "down\nfor maintenance"));
  const Log::Capture log;
  refresh();
  EXPECT_EQ(dictation->enabledCalls.back(), false);
  // The stored switch still says on and trust is missing: the access item stays.
  EXPECT_TRUE(delegate().dictationNeedsAccess());
  EXPECT_EQ(delegate().cachedDictationConfig(), cached);
  ASSERT_TRUE(log.contains("[quorvane] config fetch FAILED: "));
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST_F(AppDelegateDictationTest, WithoutASessionDictationIsSwitchedOffWithoutAFetch) {
  harness.delegate->auth()->signOut();
  const std::size_t fetches = harness.service.requestCount(FakeRoute::dictationConfig);
  dictation->enabledCalls.clear();
  refresh();
  EXPECT_EQ(dictation->enabledCalls, std::vector<bool>{false});
  EXPECT_EQ(harness.service.requestCount(FakeRoute::dictationConfig), fetches);
}

TEST_F(AppDelegateDictationTest, PromptsForTrustOnceThenOnlyRefreshesWhenTrusted) {
  dictation->permissionRefreshes = 0;
  delegate().requestDictationAccess();
  delegate().requestDictationAccess();
  EXPECT_EQ(harness.accessibility->prompts(), 1);
  EXPECT_EQ(dictation->permissionRefreshes, 0);

  harness.accessibility->setTrusted(true);
  delegate().requestDictationAccess();
  EXPECT_EQ(dictation->permissionRefreshes, 1);
  EXPECT_EQ(harness.accessibility->prompts(), 1);
}

}  // namespace
}  // namespace quorvane
