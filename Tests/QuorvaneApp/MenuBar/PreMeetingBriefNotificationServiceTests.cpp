/*
 * Checks a pre-meeting brief notification service against a fake notification center that runs on
 * the harness loop and clock. It covers registering the brief category, mapping the authorization
 * status, cancelling pending brief requests by identifier, and turning a plan into one
 * calendar-triggered request. It also checks that errors from the center reach the caller. Service
 * calls are asynchronous and are driven to completion with harness.run, which yields their result
 * or rethrows their error. Each test starts from an authorized center, created before the service
 * that holds it.
 */
#include "QuorvaneApp/MenuBar/PreMeetingBriefNotificationService.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/FakeUserNotificationCenter.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

namespace un = usernotifications;
using Action = MacPreMeetingBriefAction;

// 2025-03-30, the night central European clocks go forward at 01:00 UTC.
constexpr double kSpringForwardUnix = 1743296400;

// A plan that should be scheduled. Its first action carries no event id, so the request's event id
// must come from capture on e7, not from openBrief on e8.
MacPreMeetingBriefNotificationPlan plan(Date fireDate) {
  MacPreMeetingBriefNotificationPlan result;
  result.shouldSchedule = true;
  result.identifier = "quorvane.premeeting.cal.e7";
  result.fireDate = fireDate;
  result.title = "Design review starts in 1 minute";
  result.body = "Last time: ship onboarding behind a flag.";
  result.actions = {Action::later(std::nullopt), Action::capture("e7"), Action::openBrief("e8")};
  return result;
}

class PreMeetingBriefNotificationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { center->setAuthorizationStatus(un::UNAuthorizationStatus::authorized); }

  std::vector<std::string> pendingIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& request : center->pendingRequests()) identifiers.push_back(request.identifier);
    return identifiers;
  }
  // Adds a request straight to the center with a trigger one hour ahead. It then settles the loop
  // so the request is pending before the service looks.
  void addPending(const std::string& identifier) {
    un::UNNotificationRequest request;
    request.identifier = identifier;
    request.trigger.dateComponents =
        *Calendar::current().components(harness.clock()->now().addingTimeInterval(3600));
    center->add(request, [](std::optional<un::UNError> error) { ASSERT_FALSE(error); });
    harness.settle();
  }
  Date inOneHour() const { return harness.clock()->now().addingTimeInterval(3600); }

  test::MainLoopHarness harness;
  std::shared_ptr<test::FakeUserNotificationCenter> center =
      test::FakeUserNotificationCenter::create(harness.loop(), harness.clock());
  // Declared after center because members initialize in order and the service is built from it.
  PreMeetingBriefNotificationService service{center};
};

TEST_F(PreMeetingBriefNotificationServiceTest, RegistersTheBriefCategoryAlone) {
  // A category registered beforehand. Registration replaces the whole set, so only the brief
  // category remains.
  center->setNotificationCategories({{"other", {}, {}, 0}});
  service.registerCategories();
  ASSERT_EQ(center->categories().size(), 1u);
  const un::UNNotificationCategory& category = center->categories().front();
  EXPECT_EQ(category.identifier, "quorvane.premeetingBrief");
  EXPECT_EQ(category.actions,
            (std::vector<un::UNNotificationAction>{
                {"capture", "Capture", 4}, {"openBrief", "Open brief", 4}, {"later", "Later", 0}}));
  EXPECT_TRUE(category.intentIdentifiers.empty());
  EXPECT_EQ(category.options, 0u);
}

TEST_F(PreMeetingBriefNotificationServiceTest, MapsTheAuthorisationOntoPermissionWords) {
  // Raw status values: 0 maps to notDetermined, 1 to denied, 2 through 4 to granted, and any other
  // value, such as 9, to unknown.
  const std::pair<std::int64_t, MacPermissionStatus> table[] = {
      {0, MacPermissionStatus::notDetermined}, {1, MacPermissionStatus::denied},
      {2, MacPermissionStatus::granted},       {3, MacPermissionStatus::granted},
      {4, MacPermissionStatus::granted},       {9, MacPermissionStatus::unknown}};
  for (const auto& [raw, expected] : table) {
    SCOPED_TRACE(raw);
    // The cast lets an out-of-range raw value through so the unknown branch is reached.
    center->setAuthorizationStatus(static_cast<un::UNAuthorizationStatus>(raw));
    EXPECT_EQ(harness.run(service.authorizationStatus()), expected);
  }
}

TEST_F(PreMeetingBriefNotificationServiceTest, CancelRemovesOnlyUnwantedBriefs) {
  struct Case {
    const char* name;
    std::vector<std::string> pending;
    std::optional<std::string> keeping;
    std::vector<std::vector<std::string>> removals;
    std::vector<std::string> left;
  };
  const std::string a = "quorvane.premeeting.cal.a";
  const std::string b = "quorvane.premeeting.cal.b";
  // Only the identifiers a and b count as briefs; the X-suffixed one only looks similar and stays.
  // Unwanted briefs go in one removal call listing them all, and no call is made when nothing
  // needs removing.
  const Case cases[] = {
      {"nothing kept", {a, "recap.1", b}, std::nullopt, {{a, b}}, {"recap.1"}},
      {"one kept", {a, "recap.1", b}, b, {{a}}, {"recap.1", b}},
      {"the kept one is the only brief", {"recap.1", a}, a, {}, {"recap.1", a}},
      {"no brief at all",
       {"quorvane.premeetingX", "recap.1"},
       std::nullopt,
       {},
       {"quorvane.premeetingX", "recap.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh center per case keeps removal calls and pending requests from earlier cases out;
    // pendingIdentifiers reads this new center through the member.
    center = test::FakeUserNotificationCenter::create(harness.loop(), harness.clock());
    center->setAuthorizationStatus(un::UNAuthorizationStatus::authorized);
    PreMeetingBriefNotificationService fresh(center);
    for (const std::string& identifier : c.pending) addPending(identifier);
    // Keeping nullopt means every pending brief is unwanted.
    harness.run(fresh.cancelPendingBriefs(c.keeping));
    EXPECT_EQ(center->removalCalls(), c.removals);
    EXPECT_EQ(pendingIdentifiers(), c.left);
  }
}

TEST_F(PreMeetingBriefNotificationServiceTest, SchedulesOneCalendarRequestForThePlan) {
  // Scheduling also registers the brief category, hence exactly one category afterwards without
  // calling registerCategories.
  harness.run(service.schedule(plan(inOneHour())));
  ASSERT_EQ(center->pendingRequests().size(), 1u);
  const un::UNNotificationRequest& request = center->pendingRequests().front();
  EXPECT_EQ(request.identifier, "quorvane.premeeting.cal.e7");
  EXPECT_EQ(request.content.title, "Design review starts in 1 minute");
  EXPECT_EQ(request.content.body, "Last time: ship onboarding behind a flag.");
  EXPECT_EQ(request.content.categoryIdentifier, "quorvane.premeetingBrief");
  EXPECT_EQ(request.content.sound, un::UNNotificationSound::defaultSound);
  EXPECT_EQ(request.content.userInfo,
            (PropertyListValue::Dictionary{{"kind", "preMeetingBrief"},
                                           {"identifier", "quorvane.premeeting.cal.e7"},
                                           {"eventID", "e7"}}));  // the first action with an id
  EXPECT_FALSE(request.trigger.repeats);
  EXPECT_EQ(request.trigger.triggerDate(), inOneHour());
  EXPECT_EQ(center->categories().size(), 1u);

  // When no action names an event, userInfo has no eventID key at all, rather than an empty one.
  MacPreMeetingBriefNotificationPlan anonymous = plan(inOneHour());
  anonymous.identifier = "quorvane.premeeting.cal.e9";
  anonymous.actions = {Action::capture(std::nullopt), Action::later(std::nullopt)};
  harness.run(service.schedule(anonymous));
  EXPECT_FALSE(center->pendingRequests().back().content.userInfo.contains("eventID"));
}

TEST_F(PreMeetingBriefNotificationServiceTest, PlansNotToScheduleAddAndRegisterNothing) {
  // Each plan lacks one condition: the schedule flag, the identifier or the fire date. None
  // reaches the center, and the category is not registered either.
  MacPreMeetingBriefNotificationPlan suppressed = plan(inOneHour());
  suppressed.shouldSchedule = false;
  MacPreMeetingBriefNotificationPlan noIdentifier = plan(inOneHour());
  noIdentifier.identifier.reset();
  MacPreMeetingBriefNotificationPlan noFireDate = plan(inOneHour());
  noFireDate.fireDate.reset();
  for (const auto& candidate : {suppressed, noIdentifier, noFireDate}) {
    harness.run(service.schedule(candidate));
  }
  EXPECT_TRUE(center->pendingRequests().empty());
  EXPECT_TRUE(center->categories().empty());
}

// The trigger names the fire date's wall clock in the user's zone, on either side of a clock
// change.
TEST_F(PreMeetingBriefNotificationServiceTest, TriggerUsesTheLocalWallClockAcrossAClockChange) {
  // Scoped, so the process time zone is restored when the test ends.
  const test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    double offset;  // seconds from the change
    DateComponents local;
  };
  // Worked: 30 minutes before the change is 00:30 UTC, which is 01:30 local at one hour ahead. 30
  // minutes after is 01:30 UTC, which is 03:30 local at two hours ahead, so no 02:xx time appears.
  // A day and 45 seconds later gives 03:00:45, showing seconds are kept.
  const Case cases[] = {{-1800, {2025, 3, 30, 1, 30, 0}},
                        {1800, {2025, 3, 30, 3, 30, 0}},
                        {86400 + 45, {2025, 3, 31, 3, 0, 45}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const Date fire = Date::fromUnixTime(kSpringForwardUnix + c.offset);
    harness.run(service.schedule(plan(fire)));
    const DateComponents& got = center->pendingRequests().back().trigger.dateComponents;
    EXPECT_EQ((std::array{got.year, got.month, got.day, got.hour, got.minute, got.second}),
              (std::array{c.local.year, c.local.month, c.local.day, c.local.hour, c.local.minute,
                          c.local.second}));
    // The components must resolve back to the exact fire instant on both sides of the change.
    EXPECT_EQ(center->pendingRequests().back().trigger.triggerDate(), fire);
  }
}

TEST_F(PreMeetingBriefNotificationServiceTest, PassesTheCentresRefusalOn) {
  // The next add fails with a no-date error. The inner catch checks its kind, then rethrows so
  // EXPECT_THROW still sees it.
  center->failNextAdd(un::UNError::notificationInvalidNoDate());
  EXPECT_THROW(
      try { harness.run(service.schedule(plan(inOneHour()))); } catch (const un::UNError& error) {
        EXPECT_EQ(error.kind(), un::UNError::Kind::notificationInvalidNoDate);
        throw;
      },
      un::UNError);
  // A denied center also makes schedule throw, and neither failure leaves a pending request.
  center->setAuthorizationStatus(un::UNAuthorizationStatus::denied);
  EXPECT_THROW(harness.run(service.schedule(plan(inOneHour()))), un::UNError);
  EXPECT_TRUE(center->pendingRequests().empty());
}

}  // namespace
}  // namespace quorvane
