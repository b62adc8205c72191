/*
 * Tests the notification centre through a fake whose time comes from a manual clock on a test main
 * loop. The tests run in a fixed time zone whose clocks change over the weekend they start on.
 * Calendar triggers are first checked on their own. The fixture then adds requests, advances the
 * clock and checks what the fake recorded: presentations, pending and delivered notifications,
 * removal calls and authorisation requests. Asynchronous answers arrive only when the harness
 * settles, and a recording delegate keeps what it was shown and holds response completions so
 * tests decide when they run.
 */
#include "Platform/UserNotifications/UNUserNotificationCenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.hpp"
#include "Support/FakeUserNotificationCenter.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/ManualClock.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane::usernotifications {
namespace {

using test::FakeUserNotificationCenter;

// A POSIX TZ rule, set for each test through ScopedTimeZone; every expected UTC time below depends
// on its change dates.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// 2024-03-30T09:00 in Berlin (08:00Z), the morning before clocks go forward.
constexpr Date kSaturdayMorning = Date::fromUnixTime(1711785600);
// In seconds, the unit the clock and Date intervals take.
constexpr double kHour = 3600;

// Fields are stored as given, without checks, so impossible readings such as month 13 can be built
// for the trigger to refuse.
DateComponents reading(int year, int month, int day, int hour, int minute, int second = 0) {
  DateComponents components;
  components.year = year;
  components.month = month;
  components.day = day;
  components.hour = hour;
  components.minute = minute;
  components.second = second;
  return components;
}

// Every request gets the same content and a non-repeating calendar trigger, and only the
// identifier and time differ; the userInfo entry lets the response test check that content travels
// with the notification.
UNNotificationRequest requestAt(std::string identifier, DateComponents when) {
  UNNotificationContent content;
  content.title = "Standup";
  content.body = "Starts in one minute";
  content.categoryIdentifier = "brief";
  content.sound = UNNotificationSound::defaultSound;
  content.userInfo = {{"eventID", "event-1"}};
  return {std::move(identifier), std::move(content), UNCalendarNotificationTrigger{when, false}};
}

// The local reading `hours` after kSaturdayMorning on a clock that does not change.
DateComponents saturdayPlus(int hours) { return reading(2024, 3, 30, 9 + hours, 0); }

class RecordingDelegate final : public UNUserNotificationCenterDelegate {
 public:
  // Answers at once, inside the call, with the options held in answer.
  void userNotificationCenterWillPresent(
      UNUserNotificationCenter&, const UNNotification& notification,
      std::function<void(UNNotificationPresentationOptions)> completionHandler) override {
    presented.push_back(notification);
    completionHandler(answer);
  }
  void userNotificationCenterDidReceive(UNUserNotificationCenter&,
                                        const UNNotificationResponse& response,
                                        std::function<void()> completionHandler) override {
    responses.push_back(response);
    heldCompletion = std::move(completionHandler);
  }

  UNNotificationPresentationOptions answer =
      UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionSound;
  std::vector<UNNotification> presented;
  std::vector<UNNotificationResponse> responses;
  std::function<void()> heldCompletion;
};

// Starts every test authorized with the recording delegate set; tests that need another state set
// it again.
class NotificationCentre : public ::testing::Test {
 protected:
  void SetUp() override {
    centre->setAuthorizationStatus(UNAuthorizationStatus::authorized);
    centre->setDelegate(delegate);
  }

  // Adds and waits for the completion handler, which must not run inside the call.
  std::optional<UNError> add(UNNotificationRequest request) {
    bool answered = false;
    std::optional<UNError> result;
    centre->add(std::move(request), [&](std::optional<UNError> error) {
      answered = true;
      result = std::move(error);
    });
    EXPECT_FALSE(answered) << "the completion handler ran inside the call";
    // Settling runs the queued work on the loop, which is where the completion is expected to
    // arrive.
    harness.settle();
    EXPECT_TRUE(answered);
    return result;
  }

  std::vector<std::string> pendingIdentifiers() const {
    std::vector<std::string> identifiers;
    // Keeps the order the centre returns, since tests compare whole lists.
    for (const UNNotificationRequest& request : centre->pendingRequests()) {
      identifiers.push_back(request.identifier);
    }
    return identifiers;
  }

  std::vector<std::string> presentedIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& presentation : centre->presentations()) {
      identifiers.push_back(presentation.notification.request.identifier);
    }
    return identifiers;
  }

  // Members initialise in declaration order: the zone is set before the clock and centre exist,
  // and the harness comes before the clock and centre that take its loop. They are destroyed in
  // reverse, so the zone's scope ends last.
  test::ScopedTimeZone zone{kBerlin};
  test::MainLoopHarness harness;
  // Starts at kSaturdayMorning, so every trigger below falls due a whole number of hours after
  // 08:00Z on Saturday.
  std::shared_ptr<test::ManualClock> clock =
      std::make_shared<test::ManualClock>(harness.loop(), kSaturdayMorning);
  std::shared_ptr<FakeUserNotificationCenter> centre =
      FakeUserNotificationCenter::create(harness.loop(), clock);
  // The fixture's pointer owns the delegate; HoldsItsDelegateWeakly resets it to show the centre
  // keeps no strong reference.
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST(UNCalendarNotificationTrigger, ReadsTheWallClockOfTheCurrentZone) {
  const test::ScopedTimeZone zone(kBerlin);
  struct Case {
    const char* name;
    DateComponents components;
    std::optional<double> unixTime;
  };
  // Expected times are seconds since 1970. In winter, 09:00 is 08:00Z. On the first summer
  // morning, 09:00 is 07:00Z. The skipped 02:30 lands at 01:30Z, and the repeated 02:30 counts as
  // 00:30Z, its summer-time reading. Impossible readings expect no date rather than rolling over
  // into the next day, month or year.
  const Case cases[] = {
      {"winter", reading(2024, 1, 15, 9, 0), 1705305600},
      {"the first summer morning", reading(2024, 3, 31, 9, 0), 1711868400},
      // 02:30 never shows on the night clocks go forward: an hour after 01:30, at 03:30 CEST.
      {"skipped by the change", reading(2024, 3, 31, 2, 30), 1711848600},
      // 02:30 shows twice on the night clocks go back: the first time counts.
      {"shown twice", reading(2024, 10, 27, 2, 30), 1729989000},
      {"February 30th", reading(2024, 2, 30, 9, 0), std::nullopt},
      {"month 13", reading(2024, 13, 1, 9, 0), std::nullopt},
      {"hour 24", reading(2024, 1, 15, 24, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Date> date =
        UNCalendarNotificationTrigger{c.components, false}.triggerDate();
    // A date on one side only fails here, before the dereference below.
    ASSERT_EQ(date.has_value(), c.unixTime.has_value());
    if (date) {
      EXPECT_EQ(date->timeIntervalSince1970(), *c.unixTime);
    }
  }

  const UNCalendarNotificationTrigger winter{reading(2024, 1, 15, 9, 0), false};
  const Date atTrigger = Date::fromUnixTime(1705305600);
  // The next trigger must lie strictly after the given moment: one second before, it is found, but
  // at the trigger moment itself there is none, since the trigger does not repeat.
  EXPECT_EQ(winter.nextTriggerDate(atTrigger.addingTimeInterval(-1)), atTrigger);
  EXPECT_EQ(winter.nextTriggerDate(atTrigger), std::nullopt);
}

TEST_F(NotificationCentre, DeliversAtTheLocalTimeAcrossTheSpringChange) {
  // Sunday 09:00 comes 23 hours after Saturday 09:00: the clocks go forward in between.
  ASSERT_EQ(add(requestAt("brief.sunday", reading(2024, 3, 31, 9, 0))), std::nullopt);

  // Saturday 09:00 CET is 08:00Z and Sunday 09:00 CEST is 07:00Z, which is 23 hours later, so one
  // second short of that nothing has fired.
  clock->advance(23 * kHour - 1);
  EXPECT_TRUE(centre->presentations().empty());
  EXPECT_EQ(pendingIdentifiers(), std::vector<std::string>{"brief.sunday"});

  clock->advance(1);
  ASSERT_EQ(delegate->presented.size(), 1u);
  EXPECT_EQ(delegate->presented[0].request.identifier, "brief.sunday");
  // The delivery date is the clock's time when the trigger fell due, not the time of the add.
  EXPECT_EQ(delegate->presented[0].date, clock->now());
  ASSERT_EQ(centre->presentations().size(), 1u);
  EXPECT_EQ(centre->presentations()[0].options, delegate->answer);
  EXPECT_TRUE(centre->pendingRequests().empty());
  EXPECT_EQ(centre->deliveredNotifications().size(), 1u);

  // Two more days pass the same wall-clock reading twice, and nothing fires because the trigger
  // does not repeat.
  clock->advance(48 * kHour);
  EXPECT_EQ(centre->presentations().size(), 1u) << "a delivered request fires once";
}

TEST_F(NotificationCentre, PendingRequestsFollowAddsReplacementsAndRemovals) {
  ASSERT_EQ(add(requestAt("later", saturdayPlus(2))), std::nullopt);
  ASSERT_EQ(add(requestAt("sooner", saturdayPlus(1))), std::nullopt);
  ASSERT_EQ(add(requestAt("moved", saturdayPlus(1))), std::nullopt);
  // The second add with the same identifier replaces the first, so moved fires only at +3h and not
  // at +1h.
  ASSERT_EQ(add(requestAt("moved", saturdayPlus(3))), std::nullopt);  // replaces, keeps one
  ASSERT_EQ(add(requestAt("dropped", saturdayPlus(1))), std::nullopt);
  // Five adds leave four identifiers, because the replacement added no entry.
  EXPECT_EQ(pendingIdentifiers(),
            (std::vector<std::string>{"later", "sooner", "moved", "dropped"}));

  // The unknown identifier is passed along and recorded with the known one, and no error is
  // raised.
  centre->removePendingNotificationRequests({"dropped", "unknown"});
  EXPECT_EQ(centre->removalCalls(),
            (std::vector<std::vector<std::string>>{{"dropped", "unknown"}}));

  clock->advance(kHour);
  // After one hour only sooner fires: dropped was removed, and moved's +1h time was replaced.
  EXPECT_EQ(presentedIdentifiers(), std::vector<std::string>{"sooner"});
  clock->advance(kHour);
  EXPECT_EQ(presentedIdentifiers(), (std::vector<std::string>{"sooner", "later"}));
  clock->advance(kHour);
  EXPECT_EQ(presentedIdentifiers(), (std::vector<std::string>{"sooner", "later", "moved"}));

  std::optional<std::vector<UNNotificationRequest>> pending;
  // Reads through the asynchronous call, whose answer comes only after settling; every request has
  // fired by now, so none remain.
  centre->getPendingNotificationRequests(
      [&](std::vector<UNNotificationRequest> requests) { pending = std::move(requests); });
  harness.settle();
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(pending->empty());
}

TEST_F(NotificationCentre, RefusesWhatCouldNeverBeShown) {
  struct Case {
    const char* name;
    UNAuthorizationStatus status;
    DateComponents when;
    std::optional<UNError> scriptedFailure;
    std::optional<UNError> expected;
  };
  const DateComponents soon = saturdayPlus(1);
  // Each case uses its name as its identifier, so one case's request is never mistaken for
  // another's in the pending list. Only authorized, provisional and ephemeral let a request in; 7
  // lies outside the named statuses and is refused like denied. A trigger at the current reading
  // is refused because the next trigger must come strictly after now.
  const Case cases[] = {
      {"not determined", UNAuthorizationStatus::notDetermined, soon, std::nullopt,
       UNError::notificationsNotAllowed()},
      {"denied", UNAuthorizationStatus::denied, soon, std::nullopt,
       UNError::notificationsNotAllowed()},
      {"authorized", UNAuthorizationStatus::authorized, soon, std::nullopt, std::nullopt},
      {"provisional", UNAuthorizationStatus::provisional, soon, std::nullopt, std::nullopt},
      {"ephemeral", UNAuthorizationStatus::ephemeral, soon, std::nullopt, std::nullopt},
      {"unknown status", static_cast<UNAuthorizationStatus>(7), soon, std::nullopt,
       UNError::notificationsNotAllowed()},
      {"now", UNAuthorizationStatus::authorized, saturdayPlus(0), std::nullopt,
       UNError::notificationInvalidNoDate()},
      {"no such date", UNAuthorizationStatus::authorized, reading(2024, 2, 30, 9, 0), std::nullopt,
       UNError::notificationInvalidNoDate()},
      {"refused by the system", UNAuthorizationStatus::authorized, soon,
       UNError::notificationsNotAllowed(), UNError::notificationsNotAllowed()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    centre->setAuthorizationStatus(c.status);
    // failNextAdd makes the next add fail with the given error even when everything else would
    // allow it.
    if (c.scriptedFailure) centre->failNextAdd(*c.scriptedFailure);
    EXPECT_EQ(add(requestAt(c.name, c.when)), c.expected);
    const std::vector<std::string> pending = pendingIdentifiers();
    // A request stays pending exactly when add reported no error.
    EXPECT_EQ(std::find(pending.begin(), pending.end(), c.name) != pending.end(), !c.expected);
  }
}

TEST_F(NotificationCentre, ReportsAndRequestsAuthorisationAsScripted) {
  // Reads the status through the asynchronous call; value() throws if settling delivered no
  // answer.
  const auto settings = [&] {
    std::optional<UNNotificationSettings> read;
    centre->getNotificationSettings([&](UNNotificationSettings s) { read = s; });
    harness.settle();
    return read.value().authorizationStatus;
  };
  const auto request = [&] {
    std::optional<std::pair<bool, std::optional<UNError>>> answer;
    centre->requestAuthorization(UNAuthorizationOptionAlert | UNAuthorizationOptionSound,
                                 [&](bool granted, std::optional<UNError> error) {
                                   answer.emplace(granted, std::move(error));
                                 });
    harness.settle();
    return answer.value();
  };

  centre->setAuthorizationStatus(static_cast<UNAuthorizationStatus>(7));
  // An out-of-range status is reported back unchanged.
  EXPECT_EQ(settings(), static_cast<UNAuthorizationStatus>(7));

  centre->setAuthorizationStatus(UNAuthorizationStatus::notDetermined);
  // The scripted answer is returned, and its status also becomes the new setting.
  centre->answerNextAuthorizationRequest(false, UNAuthorizationStatus::denied);
  EXPECT_EQ(request(), std::make_pair(false, std::optional<UNError>()));
  EXPECT_EQ(settings(), UNAuthorizationStatus::denied);

  centre->setAuthorizationStatus(UNAuthorizationStatus::notDetermined);
  centre->failNextAuthorizationRequest(UNError::notificationsNotAllowed());
  // A failed request leaves the status as it was, notDetermined.
  EXPECT_EQ(request().second, UNError::notificationsNotAllowed());
  EXPECT_EQ(settings(), UNAuthorizationStatus::notDetermined);

  // With nothing scripted the fake grants, and the status becomes authorized.
  EXPECT_EQ(request(), std::make_pair(true, std::optional<UNError>()));  // unscripted: grants
  EXPECT_EQ(settings(), UNAuthorizationStatus::authorized);
  // All three requests are recorded with their options, the failed one included.
  EXPECT_EQ(centre->authorizationRequests(),
            std::vector<UNAuthorizationOptions>(
                3, UNAuthorizationOptionAlert | UNAuthorizationOptionSound));
}

TEST_F(NotificationCentre, ResponsesReachTheDelegateAndReportWhenHandled) {
  ASSERT_EQ(add(requestAt("brief.1", saturdayPlus(1))), std::nullopt);
  // A response to a request that has not been delivered yet is refused.
  EXPECT_FALSE(centre->respond("brief.1", "capture")) << "not delivered yet";
  clock->advance(kHour);

  int handled = 0;
  ASSERT_TRUE(centre->respond("brief.1", "capture", [&] { ++handled; }));
  ASSERT_EQ(delegate->responses.size(), 1u);
  const UNNotificationResponse& response = delegate->responses[0];
  EXPECT_EQ(response.actionIdentifier, "capture");
  EXPECT_EQ(response.notification.request.content.userInfo.at("eventID"),
            PropertyListValue("event-1"));
  // The delegate still holds the completion, so the centre's handler has not run yet.
  EXPECT_EQ(handled, 0) << "reported before the delegate finished";
  delegate->heldCompletion();
  // A second call of the same completion does not report the response again, so handled stays at
  // 1.
  delegate->heldCompletion();
  EXPECT_EQ(handled, 1);
}

TEST_F(NotificationCentre, HoldsItsDelegateWeakly) {
  ASSERT_EQ(add(requestAt("brief.1", saturdayPlus(1))), std::nullopt);
  // Drops the only strong reference; a null delegate afterwards shows the centre held it weakly.
  delegate.reset();
  EXPECT_EQ(centre->delegate(), nullptr);
  clock->advance(kHour);
  ASSERT_EQ(centre->presentations().size(), 1u);
  // With no delegate to ask, the notification is presented with no options.
  EXPECT_EQ(centre->presentations()[0].options, UNNotificationPresentationOptionNone);

  bool handled = false;
  // With no delegate, the response is handled at once, and the completion runs inside respond with
  // no settling needed.
  EXPECT_TRUE(centre->respond("brief.1", std::string(UNNotificationDefaultActionIdentifier),
                              [&] { handled = true; }));
  EXPECT_TRUE(handled);
}

TEST_F(NotificationCentre, CategoriesAreReplacedAsAWhole) {
  const UNNotificationCategory old{"old", {}, {}, UNNotificationCategoryOptionNone};
  const UNNotificationCategory first{
      "brief", {{"capture", "Capture", UNNotificationActionOptionForeground}}, {}, 0};
  const UNNotificationCategory second{"brief", {{"later", "Later", 0}}, {}, 0};
  centre->setNotificationCategories({old});
  // The second set replaces the first entirely, so old disappears; of the two categories sharing
  // the identifier brief, only the later one is kept.
  centre->setNotificationCategories({first, second});

  std::optional<std::vector<UNNotificationCategory>> read;
  centre->getNotificationCategories([&](std::vector<UNNotificationCategory> c) { read = c; });
  harness.settle();
  EXPECT_EQ(read, std::vector<UNNotificationCategory>{second});
}

TEST_F(NotificationCentre, StandardCentreIsAuthorisedAndLogsWhatItDelivers) {
  const std::shared_ptr<UNUserNotificationCenter> standard =
      UNUserNotificationCenter::standard(harness.loop(), clock);
  std::optional<UNNotificationSettings> settings;
  standard->getNotificationSettings([&](UNNotificationSettings s) { settings = s; });
  std::optional<UNError> error = UNError::notificationsNotAllowed();
  standard->add(requestAt("brief.1", saturdayPlus(1)),
                [&](std::optional<UNError> e) { error = e; });
  harness.settle();
  // The standard centre reports authorized and accepts the add without any status being set.
  EXPECT_EQ(settings, UNNotificationSettings{UNAuthorizationStatus::authorized});
  EXPECT_EQ(error, std::nullopt);

  // Capture starts before the clock moves, so it records the line written when the trigger falls
  // due.
  const Log::Capture log;
  clock->advance(kHour);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "[quorvane] notification brief.1: Standup - Starts in one minute"});
}

}  // namespace
}  // namespace quorvane::usernotifications
