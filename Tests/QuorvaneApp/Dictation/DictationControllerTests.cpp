/*
 * Drives DictationController end to end through fakes for accessibility, event taps, pasteboard,
 * workspace, audio and sockets, all timed by the harness's manual clock. The fixture builds the
 * controller on the first controller() call, so a test can first change transport, provider,
 * devices, defaultUID or microphone. It records every pill presentation. The hotkey is simulated
 * through the fake taps. A take moves through arming, listening, finalising, inserting and
 * settled. Tests check the phase, the fake field's text, the counters in in-memory defaults, the
 * history and captured log lines. The last test checks DictationConfigProvider's per-take config
 * on its own.
 */
#include "QuorvaneApp/Dictation/DictationController.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Foundation/CurlURLSession.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Dictation/DictationConfigProvider.hpp"
#include "Support/FakeAXUIElements.hpp"
#include "Support/FakeAccessibilityTrust.hpp"
#include "Support/FakeDictationAudioSource.hpp"
#include "Support/FakeEventPoster.hpp"
#include "Support/FakeEventTaps.hpp"
#include "Support/FakeInputState.hpp"
#include "Support/FakePasteboard.hpp"
#include "Support/FakeURLSession.hpp"
#include "Support/FakeWorkspace.hpp"
#include "Support/LoopbackWebSocketPeer.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/WaitUntil.hpp"

// Designated initializers name only the fields a case sets; the rest keep their defaults on
// purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane {
namespace {

using namespace input;
using test::FakeWebSocketTask;
using test::LoopbackWebSocketPeer;
using Reply = LoopbackWebSocketPeer::Reply;
using Record = LoopbackWebSocketPeer::Record;
using Message = URLSessionWebSocketTask::Message;
using Phase = DictationState::Phase;
using Outcome = DictationState::Outcome;
using Reason = DictationState::HoldBackReason;

// The fake frontmost application and its focused field share this process id, so the inserter
// finds the field under the frontmost application.
constexpr std::int32_t kPid = 4242;
// A press sends these flags on keycode 61 and a release sends the same keycode with zero flags, so
// the taps tell the two apart by flags alone.
constexpr CGEventFlags kRightDown = kCGEventFlagMaskAlternate | kNXDeviceRightAlternateKeyMask;
// Delivering this frame on a take's socket is what moves the take from arming to listening in
// pressUntilListening.
const std::string kSessionStarted = R"({"message_type":"session_started","session_id":"s1"})";

// These helpers splice the text in with no JSON escaping, so it must contain no quote or
// backslash.
std::string partialFrame(const std::string& text) {
  return R"({"message_type":"partial_transcript","text":")" + text + R"("})";
}
std::string committedFrame(const std::string& text) {
  return R"({"message_type":"committed_transcript","text":")" + text + R"("})";
}

// The default session config provider returns a config holding only a token, ready at once, for
// takes over the fake socket session.
Task<RedariDictationRequest::Config> takeConfig() {
  RedariDictationRequest::Config config;
  config.token = "take-token";
  co_return config;
}

// Token source for DictationConfigProvider. Once fail is set, every later token() throws. The TLS
// test expects that to end the take as a sign-in failure, and the provider test expects it to
// reach the caller.
class FixedTokens final : public DictationConfigProvider::TokenSource {
 public:
  Task<std::string> token() override {
    if (fail) throw std::runtime_error("token refused");
    co_return "take-token";
  }
  bool fail = false;
};

class DictationControllerTest : public ::testing::Test {
 protected:
  // With these settings a default take can insert by accessibility: trust granted, a frontmost
  // editor, and one empty focused field with its caret at zero.
  DictationControllerTest() {
    trust->setTrusted(true);
    applications->frontmost = NSRunningApplication{kPid, "Editor"};
    field = elements->addField({.value = "", .selection = {0, 0}});
    elements->setFocus(kPid, {field});
  }

  // Builds the controller once. Transport and provider are read only here, so any change to them
  // must come before the first call.
  DictationController& controller() {
    if (!controller_) {
      DictationController::Dependencies dependencies;
      dependencies.clock = harness.clock();
      // A set transport replaces the fake session. task() and pressUntilListening read only
      // urlSession's tasks, so they work only without a transport.
      dependencies.urlSession = transport ? transport : urlSession;
      dependencies.trust = trust;
      dependencies.secureInput = secureInput;
      dependencies.announcer = announcer;
      dependencies.workspace = workspace;
      dependencies.taps = taps;
      dependencies.preferences = preferences;
      // These lambdas read fixture fields at each call, so a test can change microphone, devices
      // or defaultUID between refreshes without rebuilding. inputDevices also counts each lookup.
      dependencies.microphoneAuthorization = [this] { return microphone; };
      dependencies.inputDevices = [this] {
        ++deviceLookups;
        return devices;
      };
      dependencies.defaultInputUID = [this] { return defaultUID; };
      dependencies.inserter.applications = applications;
      dependencies.inserter.elements = elements;
      dependencies.inserter.pasteboard = pasteboard;
      dependencies.inserter.poster = poster;
      controller_ =
          DictationController::create(harness.loop(), audio, provider, defaults, dependencies);
      // Every presentation is appended, and tests read back() for the latest one.
      controller_->onPresentation = [this](const DictationPillPresentation& presentation) {
        presentations.push_back(presentation);
      };
    }
    return *controller_;
  }

  void enable() {
    controller().refreshPermissions();
    controller().setEnabled(true);
    // A failed ASSERT inside a void helper returns only from the helper, not from the test.
    ASSERT_TRUE(controller().isArmed());
  }
  void press() { taps->type({CGEventType::flagsChanged, 61, kRightDown}); }
  void release() { taps->type({CGEventType::flagsChanged, 61, 0}); }
  Phase phase() { return controller().state().phase(); }

  // Settles the loop until `done` holds: session callbacks come from the session's own thread.
  [[nodiscard]] bool settleUntil(const std::function<bool()>& done) {
    // Keeps settling the loop until done holds. Returns false if the wait gives up, and nodiscard
    // makes callers check it.
    return test::waitUntil([this] { harness.settle(); }, done);
  }
  std::shared_ptr<FakeWebSocketTask> task(std::size_t index) {
    // Waits for the socket task with this index on the fake session, or returns nullptr if none
    // appears.
    if (!settleUntil([&] { return urlSession->webSocketTasks().size() > index; })) return nullptr;
    return urlSession->webSocketTasks()[index];
  }
  // Press, pass the floor and let the socket open: the take is listening.
  std::shared_ptr<FakeWebSocketTask> pressUntilListening() {
    // The count is taken before the press, so task(index) returns this take's socket and never one
    // left by an earlier take.
    const std::size_t index = urlSession->webSocketTasks().size();
    press();
    // Holding past pressFloor makes the press a real take rather than an accidental tap, which is
    // what starts the socket.
    harness.advance(DictationState::pressFloor);
    auto opened = task(index);
    // Returns nullptr on any failure, so each caller's ASSERT_TRUE(socket) stops the test.
    if (!opened || !opened->deliver(Message::string(kSessionStarted))) return nullptr;
    if (!settleUntil([&] { return phase().kind == Phase::Kind::listening; })) return nullptr;
    return opened;
  }
  void deliver(FakeWebSocketTask& socket, const std::string& frame, Phase::Kind until) {
    ASSERT_TRUE(socket.deliver(Message::string(frame)));
    // On failure the message carries the phase's description.
    ASSERT_TRUE(settleUntil([&] { return phase().kind == until; })) << phase().description();
  }
  std::vector<std::string> effectLines(const Log::Capture& log) const {
    std::vector<std::string> lines;
    // Keeps only lines with one of these four markers and drops Log::kPrefix from each, so
    // expectations do not depend on the prefix.
    for (const std::string& line : log.lines()) {
      if (line.find("effect: ") != std::string::npos ||
          line.find("insertion result: ") != std::string::npos ||
          line.find("socket opened") != std::string::npos ||
          line.find("committed transcript: ") != std::string::npos) {
        lines.push_back(line.substr(Log::kPrefix.size()));
      }
    }
    return lines;
  }
  PropertyListValue::Dictionary storedCounters() const {
    // Yields an empty dictionary when nothing has been stored yet.
    return defaults->dictionaryForKey(DictationController::kCountersKey)
        .value_or(PropertyListValue::Dictionary{});
  }

  test::MainLoopHarness harness;
  const std::shared_ptr<test::FakeAccessibilityTrust> trust =
      std::make_shared<test::FakeAccessibilityTrust>();
  const std::shared_ptr<test::FakeSecureEventInput> secureInput =
      std::make_shared<test::FakeSecureEventInput>();
  const std::shared_ptr<test::FakeAnnouncer> announcer = std::make_shared<test::FakeAnnouncer>();
  const std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
  const std::shared_ptr<test::FakeEventTaps> taps = std::make_shared<test::FakeEventTaps>();
  const std::shared_ptr<test::FakePreferences> preferences =
      std::make_shared<test::FakePreferences>();
  const std::shared_ptr<test::FakeRunningApplications> applications =
      std::make_shared<test::FakeRunningApplications>();
  const std::shared_ptr<test::FakeAXUIElements> elements =
      std::make_shared<test::FakeAXUIElements>();
  const std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
  const std::shared_ptr<test::FakeEventPoster> poster = std::make_shared<test::FakeEventPoster>();
  const std::shared_ptr<test::FakeURLSession> urlSession = std::make_shared<test::FakeURLSession>();
  // Set before the controller is made: sockets over real TLS instead of the fake.
  std::shared_ptr<URLSession> transport;
  RedariDictationSession::ConfigProvider provider = [] { return takeConfig(); };
  const std::shared_ptr<test::FakeDictationAudioSource> audio =
      std::make_shared<test::FakeDictationAudioSource>();
  const std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  // The only device has the default UID, so the microphone's name resolves to Desk Microphone.
  std::vector<AudioInputDevice> devices{{"mic-1", "Desk Microphone", true}};
  std::optional<std::string> defaultUID = "mic-1";
  int deviceLookups = 0;
  avfaudio::AVAuthorizationStatus microphone = avfaudio::AVAuthorizationStatus::authorized;
  AXUIElementRef field;
  std::vector<DictationPillPresentation> presentations;
  std::shared_ptr<DictationController> controller_;
};

TEST_F(DictationControllerTest, ATakeEndToEndLogsEachEffectBeforeItsOwnLineAndCountsIt) {
  // The 11 chars in the log is the length of "hello world", 5 + 1 + 5.
  enable();
  Log::Capture log;
  auto socket = pressUntilListening();
  ASSERT_TRUE(socket);
  ASSERT_TRUE(socket->deliver(Message::string(partialFrame("hello"))));
  // Waits until the latest presentation shows the partial before releasing.
  ASSERT_TRUE(settleUntil([&] { return presentations.back().partialText == "hello"; }));
  release();
  // The release sends the commit. The committed frame then moves the take through inserting to
  // settled.
  ASSERT_TRUE(socket->waitForSent(1));
  EXPECT_EQ(socket->sent().back(),
            Message::string(std::string(RedariDictationRequest::commitMessage)));
  deliver(*socket, committedFrame("hello world"), Phase::Kind::settled);

  EXPECT_EQ(phase(), Phase::settled(Outcome::inserted(DictationState::Mechanism::accessibility)));
  EXPECT_EQ(elements->field(field).value, "hello world");
  EXPECT_TRUE(socket->waitForCancel());  // the inserted take's session is closed at once
  EXPECT_EQ(effectLines(log), (std::vector<std::string>{
                                  "effect: startMicrophone  phase=arming",
                                  "effect: mintTokenAndOpenSocket  phase=arming",
                                  "socket opened",
                                  "effect: stopMicrophone  phase=finalising",
                                  "effect: sendCommit  phase=finalising",
                                  "committed transcript: 11 chars",
                                  "effect: insert(11 chars)  phase=inserting",
                                  "insertion result: wroteViaAccessibility",
                              }));
  // The counters count one press, one session and one accessibility insertion, and the active days
  // list holds the press's day.
  const PropertyListValue::Dictionary stored = storedCounters();
  EXPECT_EQ(stored.at("presses"), PropertyListValue(1));
  EXPECT_EQ(stored.at("sessions"), PropertyListValue(1));
  EXPECT_EQ(stored.at("ax"), PropertyListValue(1));
  EXPECT_EQ(stored.at("days"), PropertyListValue(PropertyListValue::Array{"2024-05-01"}));
  EXPECT_EQ(audio->starts, 1);
  // When the take ends the audio source has no chunk callback left.
  EXPECT_EQ(audio->onChunk(), nullptr);
  // No log line may hold the spoken words. The committed transcript is logged only by its length.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("hello"), std::string::npos);

  // The pill hides after its dwell, and the outcome is announced once.
  harness.advance(5);
  EXPECT_EQ(phase().kind, Phase::Kind::armed);
  EXPECT_FALSE(presentations.back().isVisible);
  EXPECT_EQ(announcer->announcements.size(), 1u);
}

TEST_F(DictationControllerTest, AnAccidentalTapCountsOnceAndOpensNoSession) {
  // A release 0.05 s after the press counts as a press and an accidental tap, opens no socket and
  // leaves the controller armed.
  enable();
  press();
  harness.advance(0.05);
  release();
  harness.advance(1);
  EXPECT_EQ(controller().counters().presses, 1);
  EXPECT_EQ(controller().counters().accidentalTaps, 1);
  EXPECT_EQ(controller().counters().sessions, 0);
  EXPECT_TRUE(urlSession->webSocketTasks().empty());
  EXPECT_EQ(phase().kind, Phase::Kind::armed);
}

TEST_F(DictationControllerTest, APressThatIsBlockedCountsNothingAndSecureInputIsReadAtThePress) {
  enable();
  // Secure input is set after enable()'s refresh, so only a read at the press itself can block
  // this take.
  secureInput->enabled = true;  // a password field took the keyboard since the last refresh
  const std::size_t before = presentations.size();
  press();
  harness.advance(1);
  EXPECT_EQ(phase(), Phase::blocked(DictationState::Block::secureInputActive));
  EXPECT_GT(presentations.size(), before);
  // A blocked press counts nothing and starts no microphone.
  EXPECT_EQ(controller().counters().presses, 0);
  EXPECT_EQ(audio->starts, 0);
  EXPECT_TRUE(urlSession->webSocketTasks().empty());
}

// The wait for the final text is bounded from the commit, whenever the release comes, and also
// when the socket never opens.
TEST_F(DictationControllerTest, TheCommitWaitIsTwoSecondsFromTheCommit) {
  // The first take's socket opens, the key is held 3 s, and then 1.9 s after the release it is
  // still finalising, while at 2.0 s it is held back. After 10 s more, which clears the dwell, a
  // second take never gets session_started and gets the same bound.
  enable();
  auto socket = pressUntilListening();
  ASSERT_TRUE(socket);
  harness.advance(3);  // held well past two seconds after the socket opened
  release();
  harness.advance(1.9);
  EXPECT_EQ(phase().kind, Phase::Kind::finalising);
  harness.advance(0.1);
  EXPECT_EQ(phase(), Phase::settled(Outcome::heldBack(Reason::commitTimedOut)));

  harness.advance(10);
  press();
  harness.advance(0.5);  // the socket never opens
  release();
  harness.advance(1.9);
  EXPECT_EQ(phase().kind, Phase::Kind::finalising);
  harness.advance(0.1);
  EXPECT_EQ(phase(), Phase::settled(Outcome::heldBack(Reason::commitTimedOut)));
}

// A dropped socket after a partial ends the take held back. The partial stays in history flagged
// true, and the failure is logged with type=nil.
TEST_F(DictationControllerTest, ADroppedSocketEndsTheTakeKeepingWhatWasSaid) {
  enable();
  Log::Capture log;
  auto socket = pressUntilListening();
  ASSERT_TRUE(socket);
  ASSERT_TRUE(socket->deliver(Message::string(partialFrame("half a thought"))));
  // Waits until the partial is in the state so that the drop comes after text exists.
  ASSERT_TRUE(settleUntil([&] { return !controller().state().partial().empty(); }));
  ASSERT_TRUE(socket->deliver(URLError(URLError::Code::networkConnectionLost)));
  ASSERT_TRUE(settleUntil([&] { return phase().kind == Phase::Kind::settled; }));
  EXPECT_EQ(phase(), Phase::settled(Outcome::heldBack(Reason::connectionDropped)));
  EXPECT_EQ(controller().history(),
            (std::vector<DictationController::HistoryEntry>{{"half a thought", true}}));
  EXPECT_TRUE(log.contains("socket FAILED type=nil detail="));
}

TEST_F(DictationControllerTest, TheCapWarnsAt160SecondsAndEndsTheTakeAt180) {
  enable();
  auto socket = pressUntilListening();
  ASSERT_TRUE(socket);
  // pressUntilListening has already advanced pressFloor, so this leaves the clock 0.05 s before
  // capWarning from the press. The next 0.1 s crosses it.
  harness.advance(DictationState::capWarning - DictationState::pressFloor - 0.05);
  EXPECT_EQ(controller().state().warning(), std::nullopt);
  harness.advance(0.1);
  EXPECT_EQ(controller().state().warning(), DictationState::Warning::capApproaching);
  // Advancing sessionCap minus capWarning puts the clock 0.05 s past the cap, so the take is
  // finalising and the microphone has stopped once.
  harness.advance(DictationState::sessionCap - DictationState::capWarning);
  EXPECT_EQ(phase().kind, Phase::Kind::finalising);
  EXPECT_EQ(audio->stops, 1);
}

// The microphone's name is looked up once per press, not at each of the ten publishes a second.
TEST_F(DictationControllerTest, NamesTheSilentMicrophoneReadOnceAtThePress) {
  // Level 0 makes the microphone silent. The device is renamed after the press, yet the warning
  // keeps the old name and no lookup is added in the following second.
  enable();
  audio->level = 0;
  auto socket = pressUntilListening();
  ASSERT_TRUE(socket);
  const int lookups = deviceLookups;
  devices = {{"mic-1", "Renamed Microphone", true}};
  harness.advance(1);
  EXPECT_EQ(presentations.back().warningText, "No sound from Desk Microphone");
  EXPECT_EQ(deviceLookups, lookups);
}

TEST_F(DictationControllerTest, TextIsHeldBackWhenTheFocusMovedDuringTheTake) {
  enable();
  auto socket = pressUntilListening();
  ASSERT_TRUE(socket);
  release();
  // A new field takes focus after the release, so the committed text goes into neither field and
  // is kept only in history.
  const AXUIElementRef other = elements->addField({.value = "", .selection = {0, 0}});
  elements->setFocus(kPid, {other});
  deliver(*socket, committedFrame("for the first field"), Phase::Kind::settled);
  EXPECT_EQ(phase(), Phase::settled(Outcome::heldBack(Reason::focusMoved)));
  EXPECT_EQ(elements->field(field).value, "");
  EXPECT_EQ(elements->field(other).value, "");
  EXPECT_EQ(controller().history(),
            (std::vector<DictationController::HistoryEntry>{{"for the first field", true}}));
}

// A native recording renders the coordinator every second and every 50 ms: a settled outcome must
// still be spoken once and hide after its dwell.
TEST_F(DictationControllerTest, RendersDuringAMeetingNeitherRepeatTheOutcomeNorKeepItOnScreen) {
  // The 40 renders at 0.05 s span 2 s of the settled dwell without adding any announcement, and
  // then 5 s brings the controller back to armed.
  enable();
  controller().setMeetingCapturing(true);
  auto socket = pressUntilListening();
  ASSERT_TRUE(socket);
  EXPECT_TRUE(presentations.back().recordingNotice);
  harness.advance(0.3);
  EXPECT_TRUE(presentations.back().recordingNotice);  // shown for the whole take
  release();
  deliver(*socket, committedFrame("noted"), Phase::Kind::settled);
  const std::size_t spoken = announcer->announcements.size();
  for (int i = 0; i < 40; ++i) {
    controller().setMeetingCapturing(true);
    harness.advance(0.05);
  }
  EXPECT_EQ(announcer->announcements.size(), spoken);
  harness.advance(5);
  EXPECT_EQ(phase().kind, Phase::Kind::armed);

  auto second = pressUntilListening();
  ASSERT_TRUE(second);
  // The second take in the same meeting shows no notice. Turning capture off and on counts as a
  // new meeting.
  EXPECT_FALSE(presentations.back().recordingNotice);  // said once per meeting
  controller().setMeetingCapturing(false);
  controller().setMeetingCapturing(true);
  EXPECT_TRUE(presentations.back().recordingNotice);  // a new meeting says it again
}

TEST_F(DictationControllerTest, StoresThe90LatestDaysAndReadsBadCountersAsZero) {
  PropertyListValue::Array days;
  // Makes 95 distinct ascending dates with months of 28 days. For example, day 29 gives month 02,
  // day 01.
  for (int day = 1; day <= 95; ++day) {
    char text[16];
    std::snprintf(text, sizeof text, "2023-%02d-%02d", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
    days.emplace_back(std::string(text));
  }
  defaults->set(
      DictationController::kCountersKey,
      PropertyListValue::Dictionary{{"presses", 7}, {"ax", "not a number"}, {"days", days}});
  enable();
  EXPECT_EQ(controller().counters().presses, 7);
  EXPECT_EQ(controller().counters().insertedViaAccessibility, 0);

  press();
  harness.advance(0.05);
  release();

  const PropertyListValue::Dictionary counters = storedCounters();
  const auto* stored = counters.at("days").get<PropertyListValue::Array>();
  ASSERT_TRUE(stored);
  // The 95 seeded days plus the press's day make 96 in memory. Storing keeps the latest 90, so
  // days[0] to days[5] are dropped and days[6] comes first.
  ASSERT_EQ(stored->size(), 90u);
  EXPECT_EQ(stored->back(), PropertyListValue("2024-05-01"));
  EXPECT_EQ(stored->front(), days[6]);
  EXPECT_EQ(controller().counters().activeDays.size(), 96u);
  EXPECT_EQ(controller().counters().presses, 8);
}

TEST_F(DictationControllerTest, DiagnosticsAndTheMicrophoneName) {
  // The exact diagnostics of a freshly armed controller, with every counter at zero.
  enable();
  EXPECT_EQ(controller().diagnostics(),
            "Quorvane dictation diagnostics\n"
            "accessibility trusted: true\n"
            "secure input active:   false\n"
            "sticky keys:           false\n"
            "armed:                 true\n"
            "phase:                 armed\n"
            "input device:          Desk Microphone\n"
            "presses:               0\n"
            "sessions:              0\n"
            "accidental taps:       0\n"
            "inserted (AX):         0\n"
            "inserted (clipboard):  0\n"
            "refusals:              0\n"
            "tap recoveries:        0\n"
            "active days:           0");

  struct Case {
    const char* name;
    std::optional<std::string> defaultUID;
    std::string expected;
  };
  // A default UID that is missing or not among the devices falls back to the generic name.
  // refreshPermissions rereads it for each case.
  const Case cases[] = {{"default listed", "mic-1", "Desk Microphone"},
                        {"no default", std::nullopt, "the microphone"},
                        {"default not listed", "gone", "the microphone"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaultUID = c.defaultUID;
    controller().refreshPermissions();
    EXPECT_NE(controller().diagnostics().find("input device:          " + c.expected + "\n"),
              std::string::npos);
  }
}

TEST_F(DictationControllerTest, WithoutAccessibilityNothingIsArmedAndTheReasonIsLogged) {
  // Without trust, enabling creates no event tap, leaves the phase blocked and logs why.
  trust->setTrusted(false);
  Log::Capture log;
  controller().refreshPermissions();
  controller().setEnabled(true);
  EXPECT_FALSE(controller().isArmed());
  EXPECT_TRUE(log.contains("dictation enabled=true, accessibility=false, armed=false"));
  EXPECT_TRUE(log.contains("dictation NOT armed: macOS has not granted Accessibility"));
  EXPECT_EQ(phase(), Phase::blocked(DictationState::Block::accessibilityNotTrusted));
  EXPECT_EQ(taps->created(), 0);
}

// A final text that was on its way when its take was cancelled belongs to no later take: the next
// take, which has no session of its own yet, must neither show it nor type it.
TEST_F(DictationControllerTest, DropsWhatAnEndedTakesSessionStillReports) {
  // The committed frame is delivered, and the wait for the next receive request shows its text is
  // already queued on the loop. Escape cancels that take, and a new press comes before the loop
  // runs. After settling and 5 s, nothing shows, nothing is typed and history stays empty.
  enable();
  auto socket = pressUntilListening();
  ASSERT_TRUE(socket);
  ASSERT_TRUE(socket->deliver(Message::string(committedFrame("for the old take"))));
  // The session asks for the next message once its callback has handed the text to the loop.
  ASSERT_TRUE(test::waitUntil([] {}, [&] { return socket->pendingReceives() != 0; }))
      << "the session never asked for the next message";
  ASSERT_EQ(socket->pendingReceives(), 1u);
  // An escape keydown cancels the take that is in progress.
  taps->type({CGEventType::keyDown, DictationHotkey::escapeKeyCode, 0});
  release();
  press();  // a new take, before the loop ran the old take's text
  ASSERT_EQ(phase().kind, Phase::Kind::arming);
  harness.settle();
  EXPECT_EQ(controller().state().partial(), "");
  release();
  harness.advance(5);
  EXPECT_EQ(elements->field(field).value, "");
  EXPECT_TRUE(controller().history().empty());
}

TEST_F(DictationControllerTest, KeepsThe20LatestHeldBackDictationsNewestFirst) {
  enable();
  // 21 takes each end held back by a dropped socket. History keeps kHistoryLimit entries newest
  // first, so take 21 is first, take 2 is last and take 1 is gone.
  for (int take = 1; take <= 21; ++take) {
    SCOPED_TRACE(take);
    auto socket = pressUntilListening();
    ASSERT_TRUE(socket);
    deliver(*socket, partialFrame("take " + std::to_string(take)), Phase::Kind::listening);
    ASSERT_TRUE(settleUntil([&] { return !controller().state().partial().empty(); }));
    ASSERT_TRUE(socket->deliver(URLError(URLError::Code::networkConnectionLost)));
    ASSERT_TRUE(settleUntil([&] { return phase().kind == Phase::Kind::settled; }));
    release();
  }
  const std::vector<DictationController::HistoryEntry>& history = controller().history();
  ASSERT_EQ(history.size(), DictationController::kHistoryLimit);
  EXPECT_EQ(history.front(), (DictationController::HistoryEntry{"take 21", true}));
  EXPECT_EQ(history.back(), (DictationController::HistoryEntry{"take 2", true}));
  controller().clearHistory();
  EXPECT_TRUE(controller().history().empty());
}

// One take over TLS to a peer standing in for the service: the token source's token and the
// server's keyterms reach it, the held audio arrives, and its committed text is typed. A token
// source that throws ends the take as the service's sign-in failure, and nothing connects.
TEST_F(DictationControllerTest, ATakeOverTLSCarriesTheTokenAndTypesTheAnswer) {
  // The peer answers the upgrade with session_started and the commit with a committed frame.
  // transport and provider are set before enable() builds the controller.
  LoopbackWebSocketPeer::Options options;
  options.certificateHost = std::string(RedariDictationRequest::host);
  options.onUpgrade = {Reply::text(kSessionStarted)};
  options.answers = {{std::string(RedariDictationRequest::commitMessage),
                      {Reply::text(committedFrame("over the wire"))}}};
  LoopbackWebSocketPeer peer(options);
  transport = std::make_shared<CurlURLSession>(CurlURLSession::Options{}, peer.clientOptions());
  const auto tokens = std::make_shared<FixedTokens>();
  const MacDictationConfig settings{.enabled = true, .keyterms = {"Quorvane"}};
  // The lambda captures settings by reference, and settings lives until the test ends.
  provider = std::make_shared<DictationConfigProvider>(tokens, [&] {
               return settings;
             })->sessionProvider();
  enable();

  press();
  harness.advance(DictationState::pressFloor);
  ASSERT_TRUE(settleUntil([&] { return phase().kind == Phase::Kind::listening; }));
  const std::vector<std::uint8_t> chunk(640, 7);
  (*audio->onChunk())(chunk);  // as the microphone's drain thread would
  ASSERT_TRUE(peer.waitFor([](const Record& r) { return r.frameCount == 1; }));
  release();
  ASSERT_TRUE(settleUntil([&] { return phase().kind == Phase::Kind::settled; }));
  EXPECT_EQ(phase(), Phase::settled(Outcome::inserted(DictationState::Mechanism::accessibility)));
  EXPECT_EQ(elements->field(field).value, "over the wire");
  ASSERT_TRUE(peer.waitFor([](const Record& r) { return r.closeCode.has_value(); }));
  const Record record = peer.record();
  // The peer sees close code 1001 once the inserted take ends.
  EXPECT_EQ(record.closeCode, 1001);
  EXPECT_EQ(record.frames,
            (std::vector<LoopbackWebSocketPeer::Frame>{
                {true, RedariDictationRequest::audioMessage(Data(chunk).base64EncodedString())},
                {true, std::string(RedariDictationRequest::commitMessage)}}));
  ASSERT_FALSE(record.query.empty());
  // The token arrives as the last query item, and the keyterm is among the items.
  EXPECT_EQ(record.query.back(), (URLQueryItem{"token", "take-token"}));
  EXPECT_NE(
      std::find(record.query.begin(), record.query.end(), URLQueryItem{"keyterms", "Quorvane"}),
      record.query.end());

  harness.advance(5);
  // With the token refused, the take fails as a sign-in failure, and the peer's connection count
  // stays at one.
  tokens->fail = true;
  press();
  harness.advance(DictationState::pressFloor);
  ASSERT_TRUE(settleUntil([&] { return phase().kind == Phase::Kind::settled; }));
  EXPECT_EQ(
      phase(),
      Phase::settled(Outcome::failed("Dictation could not sign in to the transcription service.")));
  EXPECT_EQ(peer.record().connections, 1);
  release();
}

// The service's own words end the take; its text reaches the log as one line, however it is made.
TEST_F(DictationControllerTest, AServerFailureEndsTheTakeWithItsMessageInOneLogLine) {
  // The error text carries a newline and the words of another log marker. It is logged with the
  // newline escaped, so it stays one line.
  enable();
  Log::Capture log;
  auto socket = pressUntilListening();
  ASSERT_TRUE(socket);
  deliver(*socket, R"({"message_type":"quota_exceeded","error":"used up\nsocket opened"})",
          Phase::Kind::settled);
  EXPECT_EQ(
      phase(),
      Phase::settled(Outcome::failed("Dictation has used up this account's transcription quota.")));
  EXPECT_TRUE(log.contains(R"(socket FAILED type=quota_exceeded detail=used up\nsocket opened)"));
}

TEST_F(DictationControllerTest, TheMicrophoneAuthorisationIsReadAtEachRefresh) {
  using avfaudio::AVAuthorizationStatus;
  struct Case {
    AVAuthorizationStatus status;
    Phase expected;
  };
  // Denied and restricted both block the controller. An undetermined status stays armed.
  const Case cases[] = {
      {AVAuthorizationStatus::denied, Phase::blocked(DictationState::Block::microphoneDenied)},
      {AVAuthorizationStatus::restricted, Phase::blocked(DictationState::Block::microphoneDenied)},
      {AVAuthorizationStatus::notDetermined, Phase::armed()},  // starting the microphone asks
      {AVAuthorizationStatus::authorized, Phase::armed()}};
  enable();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    microphone = c.status;
    controller().refreshPermissions();
    EXPECT_EQ(phase(), c.expected);
  }
}

// ----- the per-take configuration ----------------------------------------------------------------

TEST(DictationConfigProvider, DropsKeytermsTheServiceWouldRefuseAndSaysSoOnce) {
  // Checks that the provider passes token, keyterms, noVerbatim and language code through. 51
  // keyterms, or one keyterm of 26 characters, leave keyterms empty. Three drops log only two
  // lines, because repeating the same long keyterm adds none. A token failure reaches the caller
  // as the thrown runtime_error.
  test::MainLoopHarness harness;
  auto tokens = std::make_shared<FixedTokens>();
  MacDictationConfig settings{.enabled = true,
                              .keyterms = {"Quorvane"},
                              .noVerbatim = true,
                              .languageCode = "en",
                              .secondaryLanguage = std::nullopt};
  auto provider = std::make_shared<DictationConfigProvider>(tokens, [&] { return settings; });
  Log::Capture log;

  RedariDictationRequest::Config config = harness.run(provider->provide());
  EXPECT_EQ(config.token, "take-token");
  EXPECT_EQ(config.keyterms, std::vector<std::string>{"Quorvane"});
  EXPECT_TRUE(config.noVerbatim);
  EXPECT_EQ(config.languageCode, "en");

  settings.keyterms = std::vector<std::string>(51, "term");
  EXPECT_TRUE(harness.run(provider->provide()).keyterms.empty());
  settings.keyterms = {"a-keyterm-well-over-twenty"};
  EXPECT_TRUE(harness.run(provider->provide()).keyterms.empty());
  EXPECT_TRUE(harness.run(provider->provide()).keyterms.empty());
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("keyterms dropped") != std::string::npos;
                          }),
            2);

  tokens->fail = true;
  EXPECT_THROW(harness.run(provider->provide()), std::runtime_error);
}

}  // namespace
}  // namespace quorvane
