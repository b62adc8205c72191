// One tick of the dictation level pump while a take is held: the level frame reduced by the state
// machine and the pill presentation published (resolve and the callback; the microphone's name was
// read from the simulated audio system's devices at the press), as the controller does ten times a
// second. The figure is "percent_of_period": one tick as a share of the pump's 100 ms period (the
// floor is <= 1). The second program times the input-device lookup alone: read at every publish,
// it would be most of a tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"
#include "QuorvaneApp/Dictation/DictationController.hpp"
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"
#include "Support/FakeAXUIElements.hpp"
#include "Support/FakeAccessibilityTrust.hpp"
#include "Support/FakeDictationAudioSource.hpp"
#include "Support/FakeEventPoster.hpp"
#include "Support/FakeEventTaps.hpp"
#include "Support/FakeInputState.hpp"
#include "Support/FakePasteboard.hpp"
#include "Support/FakeURLSession.hpp"
#include "Support/FakeWorkspace.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/TestEnvironment.hpp"

// Designated initializers name only the fields a device sets; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace quorvane;
using coreaudio::SimulatedAudioHardware;

constexpr std::int32_t kEditorPid = 4242;
constexpr double kPumpSeconds = DictationController::kLevelInterval;
// Ticks per run: well inside the 160 s before the cap warning changes what a tick shows.
constexpr int kTicks = 1000;

// A desk with a few microphones, a headset the default.
void addMicrophones(SimulatedAudioHardware& hardware) {
  const char* names[] = {"Built-in Microphone", "USB Headset", "Studio Display Camera",
                         "Virtual Meeting Input"};
  coreaudio::AudioObjectID headset = 0;
  for (const char* name : names) {
    const coreaudio::AudioObjectID device = hardware.addDevice(
        {.uid = std::string(name) + "-uid", .name = name, .inputStreamChannels = {1}});
    if (std::string(name) == "USB Headset") headset = device;
  }
  hardware.setDefaultInputDevice(headset);
}

// A controller held in the listening phase of a take, over fakes but for the audio devices.
class ListeningTake {
 public:
  ListeningTake() {
    trust_->setTrusted(true);
    DictationController::Dependencies platform;
    platform.clock = loop_.clock();
    platform.urlSession = urlSession_;
    platform.trust = trust_;
    platform.secureInput = std::make_shared<test::FakeSecureEventInput>();
    platform.announcer = std::make_shared<test::FakeAnnouncer>();
    platform.workspace = std::make_shared<test::FakeWorkspace>();
    platform.taps = taps_;
    platform.preferences = std::make_shared<test::FakePreferences>();
    platform.microphoneAuthorization = [] { return avfaudio::AVAuthorizationStatus::authorized; };
    // A text field of the frontmost application has the focus, so the take keeps its target.
    const auto applications = std::make_shared<test::FakeRunningApplications>();
    applications->frontmost = input::NSRunningApplication{kEditorPid, "Editor"};
    const auto elements = std::make_shared<test::FakeAXUIElements>();
    elements->setFocus(kEditorPid, {elements->addField({.value = "", .selection = {0, 0}})});
    platform.inserter.applications = applications;
    platform.inserter.elements = elements;
    platform.inserter.pasteboard = std::make_shared<test::FakePasteboard>();
    platform.inserter.poster = std::make_shared<test::FakeEventPoster>();
    controller_ = DictationController::create(
        loop_.loop(), std::make_shared<test::FakeDictationAudioSource>(), [] { return config(); },
        UserDefaults::inMemory(), std::move(platform));
    controller_->onPresentation = [this](const DictationPillPresentation& presentation) {
      benchmark::DoNotOptimize(presentation);
      ++published;
    };
    controller_->refreshPermissions();
    controller_->setEnabled(true);
    taps_->type({input::CGEventType::flagsChanged, 61,
                 input::kCGEventFlagMaskAlternate | input::kNXDeviceRightAlternateKeyMask});
    loop_.advance(DictationState::pressFloor);
    // The session asks for its configuration on the loop, then makes its socket on its own queue.
    settleUntil([&] { return !urlSession_->webSocketTasks().empty(); });
    if (urlSession_->webSocketTasks().empty()) return;
    const auto opened = urlSession_->webSocketTasks().front()->deliver(
        URLSessionWebSocketTask::Message::string(R"({"message_type":"session_started"})"));
    if (opened) settleUntil([&] { return isListening(); });
  }

  bool isListening() const {
    return controller_->state().phase().kind == DictationState::Phase::Kind::listening;
  }
  void tick() { loop_.advance(kPumpSeconds); }

  int published = 0;

 private:
  template <class Predicate>
  void settleUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) loop_.settle();
  }

  static Task<RedariDictationRequest::Config> config() {
    RedariDictationRequest::Config config;
    config.token = "benchmark-token";
    co_return config;
  }

  test::MainLoopHarness loop_;
  const std::shared_ptr<test::FakeAccessibilityTrust> trust_ =
      std::make_shared<test::FakeAccessibilityTrust>();
  const std::shared_ptr<test::FakeEventTaps> taps_ = std::make_shared<test::FakeEventTaps>();
  const std::shared_ptr<test::FakeURLSession> urlSession_ =
      std::make_shared<test::FakeURLSession>();
  std::shared_ptr<DictationController> controller_;
};

void BM_DictationLevelPumpTick(benchmark::State& state) {
  SimulatedAudioHardware hardware;
  const SimulatedAudioHardware::Installation installed(hardware);
  addMicrophones(hardware);
  ListeningTake take;
  if (!take.isListening()) {
    state.SkipWithError("the take did not start");
    return;
  }
  const int before = take.published;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) take.tick();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  // One publish per tick, and one more for the commit wait armed when the socket opened.
  if (take.published - before < static_cast<int>(state.iterations()) || !take.isListening()) {
    state.SkipWithError("a tick did not publish while the take was held");
    return;
  }
  state.counters["percent_of_period"] =
      spent.count() / static_cast<double>(state.iterations()) / kPumpSeconds * 100;
}
BENCHMARK(BM_DictationLevelPumpTick)->Iterations(kTicks)->Unit(benchmark::kMicrosecond);

void BM_InputDeviceLookup(benchmark::State& state) {
  SimulatedAudioHardware hardware;
  const SimulatedAudioHardware::Installation installed(hardware);
  addMicrophones(hardware);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(AudioInputDevices::all());
    benchmark::DoNotOptimize(AudioInputDevices::defaultInputUID());
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  state.counters["percent_of_period"] =
      spent.count() / static_cast<double>(state.iterations()) / kPumpSeconds * 100;
}
BENCHMARK(BM_InputDeviceLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

// The take writes the dictation log into the account's logs folder: the program runs in a home of
// its own, and the log's last lines are written before that home is removed.
int main(int argc, char** argv) {
  const quorvane::test::PrivateHome home;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  quorvane::DictationDiagnosticLog::shared().flush();
  return 0;
}
