// The coordinator under random interleavings: each seed draws a sequence of events (starts from the
// card, the status menu and the page, the page's recorder reporting, stop, discard, pause, Retry,
// the account coming and going, quit with every answer, the microphone question, every service
// answer held and then released or failed in any order) and checks what must hold after every
// step. Alerts are answered by the walk itself, which may first play more events underneath them,
// as the main loop runs while a modal alert is up.
//
// Deterministic for a seed: every service answer waits until the walk releases it, finishing
// captures wait for the walk, the audio hardware is stepped and time is a manual clock. The main
// loop is driven to quiescence after every event.
//
//   QUORVANE_INTERLEAVING_SEEDS=N   runs seeds 1..N instead of the fixed set
//   QUORVANE_INTERLEAVING_SEED=S    replays seed S alone, printing its events as they run
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AVFAudio/AVCaptureDevice.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSOpenPanel.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"
#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"
#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/URLError.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/FakeBlockingRunner.hpp"
#include "Support/FakeBrowser.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using Hardware = coreaudio::SimulatedAudioHardware;
using State = CaptureSpoolManifestState;
using Phase = MacCaptureState::Phase;

// ----- the service, answering only when the walk says so -----

enum class Answer { prepare, storage, meetingUpdate, transcription, upcoming, passThrough };

const char* answerName(Answer answer) {
  switch (answer) {
    case Answer::prepare:
      return "prepare";
    case Answer::storage:
      return "storage upload";
    case Answer::meetingUpdate:
      return "meeting update";
    case Answer::transcription:
      return "transcription";
    case Answer::upcoming:
      return "upcoming";
    case Answer::passThrough:
      return "other";
  }
  return "?";
}

Answer answerFor(const std::string& path) {
  if (path.find("/captures/prepare") != std::string::npos) return Answer::prepare;
  if (path.find("/storage/") != std::string::npos || path.find("/api/limits") != std::string::npos)
    return Answer::storage;
  if (path.find("/rest/v1/meetings") != std::string::npos) return Answer::meetingUpdate;
  if (path.find("/api/transcribe") != std::string::npos) return Answer::transcription;
  if (path.find("/api/calendar/macos/upcoming") != std::string::npos ||
      path.find("/api/macos/") != std::string::npos)
    return Answer::upcoming;
  return Answer::passThrough;  // the account's own exchanges answer at once
}

// Holds every request of the service's routes until the walk releases it (then it goes to the
// loopback service) or fails it (a dropped connection). One request travels at a time, and the
// walk waits for it, so a seed replays exactly.
class HeldURLSession final : public URLSession {
 public:
  struct Held {
    Answer answer;
    std::string path;
    PendingOp<bool> release;
  };

  std::deque<Held>& held() { return held_; }
  int travelling() const { return travelling_; }
  // Closes the kept-alive connections, which the loopback service would otherwise wait out when
  // it stops.
  void close() { inner_.reset(); }
  // Prepare requests so far: the number names the start that sent it.
  std::size_t prepares() const { return prepares_; }

 private:
  Task<Result> doData(URLRequest request) override { return pass(std::move(request), {}); }
  Task<Result> doUpload(URLRequest request, std::filesystem::path file) override {
    return pass(std::move(request), std::move(file));
  }
  std::shared_ptr<URLSessionWebSocketTask> doWebSocketTask(const URL& url) override {
    return inner_->webSocketTask(url);
  }

  Task<Result> pass(URLRequest request, std::optional<std::filesystem::path> file) {
    const Answer answer = answerFor(request.url.path());
    if (answer == Answer::prepare) ++prepares_;
    if (answer != Answer::passThrough) {
      PendingOp<bool> release;
      held_.push_back({answer, request.url.path(), release});
      if (!co_await release.wait()) throw URLError(URLError::Code::networkConnectionLost);
    }
    ++travelling_;
    std::exception_ptr failure;
    Result result;
    try {
      if (file) {
        result = co_await inner_->upload(request, *file);
      } else {
        result = co_await inner_->data(request);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    --travelling_;
    if (failure) std::rethrow_exception(failure);
    co_return result;
  }

  std::shared_ptr<URLSession> inner_ = std::make_shared<CurlURLSession>();
  std::deque<Held> held_;
  int travelling_ = 0;
  std::size_t prepares_ = 0;
};

// The user's browser: follows the service's sign-in redirects and hands back the callback.
class SigningInBrowser final : public authservices::BrowserOpener {
 public:
  bool open(const URL& url) override {
    loop->post([this, url] {
      if (const std::optional<URL> callback = test::FakeBrowser::followRedirects(url, "quorvane"))
        broker.lock()->handleCallbackURL(*callback);
    });
    return true;
  }
  MainLoop* loop = nullptr;
  std::weak_ptr<authservices::WebAuthenticationBroker> broker;
};

// ----- the page, as the web application behaves -----

// What the page's own recorder does: it starts when told to record a draft (and then reports it),
// stops when told to stop or discard, and is gone with the page's session.
struct PageModel {
  bool toldToRecord = false;  // told, not yet reported
  bool recording = false;
  void end() { toldToRecord = recording = false; }
};

WebBridge::CaptureStartContext pageContext(std::string path) {
  WebBridge::CaptureStartContext context;
  context.capturePath = std::move(path);
  return context;
}

// ----- one seed -----

class Walk;

// Answers alerts for the walk: while one is up, the walk may first play events underneath it.
class WalkResponder final : public appkit::NSModalResponder {
 public:
  explicit WalkResponder(Walk& walk) : walk_(walk) {}
  void present(appkit::NSAlert& alert) override;
  void present(appkit::NSOpenPanel& panel) override {
    panel.respond(appkit::NSModalResponseCancel);
  }
  bool waitForAnswer(MainLoop& loop) override;

 private:
  Walk& walk_;
};

// Quitting ends a seed: it comes only in a seed's last steps.
constexpr int kQuitAfter = 25;

class Walk {
 public:
  Walk(std::uint64_t seed, bool verbose);
  ~Walk();

  // Runs the seed; the first broken invariant, with the events that led to it, or empty.
  std::string run(int steps);

  // ----- for the responder -----
  void alertShown(appkit::NSAlert& alert);
  bool alertWaiting();

 private:
  struct Event {
    const char* name;
    int weight;
    bool underAlert;  // may happen while a modal alert is up (the page, the service, the hardware)
    std::function<bool()> possible;
    std::function<void()> play;
  };

  std::vector<Event> events();
  bool playOne(bool underAlert);
  void note(std::string line);
  void settle();
  void afterEvent();
  void violate(std::string what);
  void check();
  void checkSpool();
  void observePage();
  void observeLoads();
  void drain();
  void finalCheck();
  void teardown();

  void stopOrDiscard(const char* name, const std::function<void()>& play);
  void runAudio();
  WebBridge::CaptureStartContext cardContext(bool browser) const;
  AppDelegate& delegate() { return *h.delegate; }
  std::filesystem::path spool() const { return support / "Quorvane" / "Captures"; }

  std::mt19937_64 rng_;
  bool verbose_;
  std::vector<std::string> log_;
  std::string violation_;
  int budget_ = 0;
  int depth_ = 0;
  bool quit_ = false;
  bool draining_ = false;
  bool tearingDown_ = false;
  std::vector<appkit::NSAlert*> alerts_;

  PageModel page_;
  const webkit::WKWebView* eventsWeb_ = nullptr;
  std::uint64_t scriptsSeen_ = 0;
  const webkit::WKWebView* windowWeb_ = nullptr;
  std::size_t loadsSeen_ = 0;
  // A stop or discard asked for while a start was in flight: that start (named by its prepare
  // request's number) must not leave anything recording.
  std::optional<std::size_t> stopOwedToStart_;
  const CaptureSession* lastCapture_ = nullptr;
  bool playing_ = true;
  bool systemAudioAllowed_ = true;
  // Sign-outs so far, and the count when each meeting's upload began.
  int accountChanges_ = 0;
  std::map<std::string, int> uploadAccount_;
  struct Seen {
    State state;
    std::optional<std::string> audio;
  };
  std::map<UUID, Seen> manifests_;
  std::set<UUID> removed_;

 public:
  std::filesystem::path support = test::makeTemporaryDirectory("interleaving");
  Hardware hw;
  Hardware::Installation installation{hw};
  coreaudio::AudioObjectID meetingApp = 0;
  std::shared_ptr<test::FakeBlockingRunner> runner = std::make_shared<test::FakeBlockingRunner>();
  std::shared_ptr<HeldURLSession> session = std::make_shared<HeldURLSession>();
  std::shared_ptr<SigningInBrowser> browser = std::make_shared<SigningInBrowser>();
  std::shared_ptr<authservices::WebAuthenticationBroker> broker =
      std::make_shared<authservices::WebAuthenticationBroker>(browser);
  test::CoordinatorHarness h{[this](AppDelegate::Dependencies& dependencies) {
    dependencies.applicationSupport = support;
    dependencies.blockingRunner = runner;
    dependencies.account.session = session;
    dependencies.account.broker = broker;
  }};
  std::shared_ptr<WalkResponder> responder = std::make_shared<WalkResponder>(*this);
};

void WalkResponder::present(appkit::NSAlert& alert) { walk_.alertShown(alert); }

bool WalkResponder::waitForAnswer(MainLoop&) { return walk_.alertWaiting(); }

Walk::Walk(std::uint64_t seed, bool verbose) : rng_(seed), verbose_(verbose) {
  hw.setClock(Hardware::Clock::stepped);
  hw.setDefaultOutputDevice(hw.addDevice([] {
    Hardware::DeviceSpec spec;
    spec.uid = "speakers-uid";
    spec.name = spec.uid;
    spec.outputStreamChannels = {2};
    return spec;
  }()));
  hw.setDefaultInputDevice(hw.addDevice([] {
    Hardware::DeviceSpec spec;
    spec.uid = "mic-uid";
    spec.name = spec.uid;
    spec.inputStreamChannels = {1};
    spec.input = Hardware::tone(220, 0.05F);
    return spec;
  }()));
  meetingApp = hw.addProcess([] {
    Hardware::ProcessSpec spec;
    spec.pid = 4242;
    spec.bundleID = "com.example.meetings";
    spec.runningOutput = true;
    spec.output = Hardware::tone(440, 0.5F);
    return spec;
  }());
  browser->loop = &h.loop.loop();
  browser->broker = broker;
  h.application.setModalResponder(responder);
  // Most seeds meet the microphone question at their first hand-off.
  avfaudio::AVCaptureDevice::setAuthorizationStatusForAudio(
      rng_() % 4 == 0 ? avfaudio::AVAuthorizationStatus::authorized
                      : avfaudio::AVAuthorizationStatus::notDetermined);
  h.storeSession();
  h.launch();
  // The page events follow the main window's web view; the walk reads whatever page it shows.
  delegate().pageEvents().acceptsPage = nullptr;
  settle();
}

Walk::~Walk() { teardown(); }

void Walk::note(std::string line) {
  line = std::string(static_cast<std::size_t>(depth_) * 2, ' ') + line;
  if (verbose_) std::printf("  %s\n", line.c_str());
  log_.push_back(std::move(line));
}

void Walk::settle() {
  // Requests released to the loopback service travel in real time; nothing else does.
  h.settleUntil([&] { return session->travelling() == 0; }, std::chrono::seconds(20));
  h.loop.settle();
}

WebBridge::CaptureStartContext Walk::cardContext(bool browser) const {
  WebBridge::CaptureStartContext::Calendar calendar;
  calendar.calendarID = "primary";
  calendar.eventID = browser ? "customer-call" : "product-sync";
  calendar.seriesKey = calendar.eventID + "-series";
  calendar.title = browser ? "Customer call" : "Weekly product sync";
  calendar.startsAt = ISO8601::string(h.loop.clock()->now());
  calendar.meetingURLKind = browser ? "browser" : "native-app";
  calendar.browserCaptureRequired = browser;
  return WebBridge::CaptureStartContext{.meetingID = std::nullopt,
                                        .calendar = calendar,
                                        .capturePath = browser ? "web-tab" : "native-process",
                                        .microphoneUID = std::nullopt};
}

void Walk::runAudio() {
  if (!delegate().capture()) return;
  coreaudio::AudioObjectID aggregate = 0;
  for (const Hardware::CallRecord& call : hw.calls()) {
    if (call.call == Hardware::Call::createAggregateDevice && call.status == 0)
      aggregate = call.object;
  }
  if (aggregate != 0) (void)hw.runCycles(aggregate, 20);
}

void Walk::stopOrDiscard(const char* name, const std::function<void()>& play) {
  const std::shared_ptr<CaptureSession> native = delegate().capture();
  const bool pageRecorded = page_.recording;
  const bool starting = delegate().captureStartInFlight();
  play();
  afterEvent();
  if (native && delegate().capture() == native)
    violate(std::string(name) + " was ignored: the native capture still runs");
  if (pageRecorded && page_.recording)
    violate(std::string(name) + " was ignored: the page was not told and still records");
  if (starting) stopOwedToStart_ = session->prepares();
}

std::vector<Walk::Event> Walk::events() {
  AppDelegate& d = delegate();
  const auto always = [] { return true; };
  const auto signedIn = [&d] { return d.conditions().signedIn; };
  // The page asks for a capture only while its own recorder is idle.
  const auto pageIdle = [this, &d] {
    return d.conditions().signedIn && !page_.toldToRecord && !page_.recording;
  };
  const auto recordingTruth = [this, &d] { return d.capture() != nullptr || page_.recording; };
  // Stop and discard matter while something records or starts; now and then they come anyway.
  const auto live = [this, &d] {
    return d.capture() || page_.recording || page_.toldToRecord || d.captureStartInFlight() ||
           d.browserMicrophoneRecording() || rng_() % 8 == 0;
  };
  return {
      {"status menu: record or stop", 3, false, always, [&d] { d.toggleRecording(); }},
      {"card: record the meeting", 2, false, signedIn,
       [this, &d] { d.requestStartCapture(cardContext(false), false); }},
      {"card: record the browser meeting", 2, false, signedIn,
       [this, &d] { d.requestStartCapture(cardContext(true), false); }},
      {"page: startCapture", 2, true, pageIdle,
       [&d] { d.handle(WebBridge::StartCapture{pageContext("native-process")}); }},
      {"page: startCapture web-tab", 2, true, pageIdle,
       [&d] { d.handle(WebBridge::StartCapture{pageContext("web-tab")}); }},
      {"page: reports it records", 6, true, [this] { return page_.toldToRecord; },
       [this, &d] {
         page_.toldToRecord = false;
         page_.recording = true;
         d.handle(WebBridge::SetMicrophoneCapture{true});
       }},
      {"page: its recorder stopped on its own", 1, true, [this] { return page_.recording; },
       [this, &d] {
         page_.recording = false;
         d.handle(WebBridge::SetMicrophoneCapture{false});
       }},
      {"page: stopCapture", 3, true, live,
       [this, &d] {
         page_.toldToRecord = false;  // the page's own recorder, still starting, stops too
         stopOrDiscard("a stop", [&d] { d.handle(WebBridge::StopCapture{}); });
       }},
      {"page: discardCapture", 2, true, live,
       [this, &d] {
         page_.toldToRecord = false;
         stopOrDiscard("a discard", [&d] { d.handle(WebBridge::DiscardCapture{}); });
       }},
      {"status menu: stop while recording", 2, false, recordingTruth,
       [this, &d] { stopOrDiscard("a stop", [&d] { d.toggleRecording(); }); }},
      {"status menu: pause or resume", 2, false, live, [&d] { d.togglePause(); }},
      {"page: pause", 1, true, live, [&d] { d.handle(WebBridge::SetCapturePaused{true}); }},
      {"page: resume", 1, true, live, [&d] { d.handle(WebBridge::SetCapturePaused{false}); }},
      {"upload card: Retry", 3, false,
       [&d] {
         return d.uploadRecapPanel() && d.uploadRecapPanel()->isVisible() &&
                d.uploadRecapController() && d.uploadRecapController()->card();
       },
       [&d] { d.retryUploadCard(d.uploadRecapController()->card()->id); }},
      {"page: signOut", 1, false, signedIn,
       [this, &d] {
         ++accountChanges_;
         d.handle(WebBridge::SignOut{});
         page_.end();  // the page's session is cleared: its recorder is gone with it
       }},
      {"main window: the page's session ended", 1, true, signedIn,
       [this, &d] {
         ++accountChanges_;
         page_.end();
         d.webSessionGone();
       }},
      {"page: handoffFailed", 1, true, [this, signedIn] { return signedIn() && rng_() % 2 == 0; },
       [this, &d] {
         ++accountChanges_;
         page_.end();
         d.handle(WebBridge::HandoffFailed{"The page refused the session."});
       }},
      {"status menu: Sign In", 4, false, [&d] { return !d.conditions().signedIn; },
       [this, &d] {
         h.storeSession();
         d.signIn();
       }},
      {"Quit", 1, false, [this] { return budget_ < kQuitAfter; },
       [this] {
         if (h.application.terminate() == appkit::NSApplicationTerminateReply::terminateNow)
           quit_ = true;
       }},
      {"microphone question: allowed", 3, true,
       [] { return avfaudio::AVCaptureDevice::pendingAccessRequests() > 0; },
       [] { avfaudio::AVCaptureDevice::answerPendingAccessRequests(true); }},
      {"microphone question: denied", 1, true,
       [] { return avfaudio::AVCaptureDevice::pendingAccessRequests() > 0; },
       [] { avfaudio::AVCaptureDevice::answerPendingAccessRequests(false); }},
      {"service answers", 12, true, [this] { return !session->held().empty(); },
       [this] {
         auto& held = session->held();
         // The capture's answers come three times as often as the meetings list's.
         std::vector<std::size_t> tickets;
         for (std::size_t i = 0; i < held.size(); ++i)
           tickets.insert(tickets.end(), held[i].answer == Answer::upcoming ? 1 : 3, i);
         const std::size_t index = tickets[rng_() % tickets.size()];
         HeldURLSession::Held chosen = held[index];
         held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
         const bool fails = rng_() % 5 == 0;
         note(std::string("  ") + answerName(chosen.answer) + (fails ? " fails" : " answers"));
         chosen.release.resolve(!fails);
       }},
      {"the writer finishes a stopped capture", 5, true,
       [this] { return runner->pendingRuns() > 0; }, [this] { runner->runNext(); }},
      {"audio flows", 3, true, [&d] { return d.capture() != nullptr; }, [this] { runAudio(); }},
      {"the meeting application stops or starts playing", 1, true, always,
       [this] {
         playing_ = !playing_;
         hw.setProcessRunningOutput(meetingApp, playing_);
       }},
      {"system audio recording is allowed or refused", 1, true, always,
       [this] {
         systemAudioAllowed_ = !systemAudioAllowed_;
         hw.setSystemAudioPermitted(systemAudioAllowed_);
       }},
      {"status menu opens: upcoming refresh", 1, false, signedIn, [&d] { d.menuWillOpen(); }},
      {"a second passes", 2, true, always, [this] { h.loop.advance(1.0); }},
  };
}

bool Walk::playOne(bool underAlert) {
  const std::vector<Event> all = events();
  std::vector<const Event*> open;
  int total = 0;
  for (const Event& event : all) {
    if ((underAlert && !event.underAlert) || !event.possible()) continue;
    open.push_back(&event);
    total += event.weight;
  }
  if (open.empty()) return false;
  int pick = static_cast<int>(rng_() % static_cast<std::uint64_t>(total));
  const Event* chosen = open.front();
  for (const Event* event : open) {
    pick -= event->weight;
    if (pick < 0) {
      chosen = event;
      break;
    }
  }
  --budget_;
  note(chosen->name);
  chosen->play();
  afterEvent();
  return true;
}

void Walk::afterEvent() {
  settle();
  // A native recording gets its first audio at once, so that a stop finds a clean recording.
  if (delegate().capture() && delegate().capture().get() != lastCapture_) {
    lastCapture_ = delegate().capture().get();
    runAudio();
    settle();
  }
  observePage();
  check();
  checkSpool();
}

void Walk::violate(std::string what) {
  if (!violation_.empty()) return;
  violation_ = what;
  note("!! " + what);
}

bool names(const webkit::WKIssuedScript& script, const std::string& event) {
  if (script.source.find("'" + event + "'") != std::string::npos) return true;
  for (const auto& [key, value] : script.arguments) {
    if (value.asString() && *value.asString() == event) return true;
  }
  return false;
}

void Walk::observePage() {
  const std::shared_ptr<webkit::WKWebView>& events = delegate().pageEvents().web;
  if (events.get() != eventsWeb_) {
    eventsWeb_ = events.get();
    scriptsSeen_ = 0;
  }
  if (!events) return observeLoads();
  // The web view keeps only its newest scripts; a step issues far fewer than it keeps.
  const std::deque<webkit::WKIssuedScript>& scripts = events->issuedScripts();
  const std::uint64_t firstKept = events->issuedScriptCount() - scripts.size();
  if (scriptsSeen_ < firstKept) violate("the page's record dropped scripts this walk never saw");
  for (scriptsSeen_ = std::max(scriptsSeen_, firstKept); scriptsSeen_ < events->issuedScriptCount();
       ++scriptsSeen_) {
    const webkit::WKIssuedScript& script = scripts[scriptsSeen_ - firstKept];
    if (names(script, "quorvane:capture-microphone-only")) {
      note("  page told: record the draft");
      if (!page_.recording) page_.toldToRecord = true;
    } else if (names(script, "quorvane:stop-microphone-only") ||
               names(script, "quorvane:discard-microphone-only")) {
      note("  page told: stop its recording");
      page_.end();
    }
  }
  observeLoads();
}

void Walk::observeLoads() {
  const std::shared_ptr<WebWindowController>& window = delegate().windowController();
  const webkit::WKWebView* current = window && window->web() ? window->web().get() : nullptr;
  if (current != windowWeb_) {
    windowWeb_ = current;
    loadsSeen_ = 0;
  }
  if (!current) return;
  for (; loadsSeen_ < current->loads().size(); ++loadsSeen_) {
    const webkit::WKLoad& load = current->loads()[loadsSeen_];
    if (load.kind != webkit::WKLoad::Kind::request || !load.request) continue;
    const std::string address = load.request->url.absoluteString();
    const std::string path = load.request->url.path();
    if (address.find("/meetings/new?draft=") != std::string::npos &&
        address.find("mode=record") != std::string::npos) {
      note("  main window opens the draft to record");
      if (!page_.recording) page_.toldToRecord = true;
      continue;
    }
    if (!path.starts_with("/meetings/") || path == "/meetings/new") continue;
    const std::string meetingID = path.substr(std::string("/meetings/").size());
    note("  main window opens meeting " + meetingID);
    const auto began = uploadAccount_.find(meetingID);
    if (began != uploadAccount_.end() && began->second != accountChanges_)
      violate("an upload that began before the account changed opened its meeting " + meetingID +
              " in the new account's window");
  }
}

std::string phaseName(Phase phase) {
  switch (phase) {
    case Phase::idle:
      return "idle";
    case Phase::recording:
      return "recording";
    case Phase::paused:
      return "paused";
    case Phase::finalizing:
      return "finalizing";
    case Phase::uploadQueued:
      return "uploadQueued";
    case Phase::uploading:
      return "uploading";
    case Phase::transcribing:
      return "transcribing";
    case Phase::failed:
      return "failed";
    default:
      return "other";
  }
}

void Walk::check() {
  AppDelegate& d = delegate();
  const bool native = d.capture() != nullptr;
  const bool pageRecording = page_.recording;
  if (native && pageRecording) violate("two recorders: a native capture and the page's recording");
  if (pageRecording && !d.browserMicrophoneRecording())
    violate("the page records, but the coordinator does not know it");
  if (d.browserMicrophoneRecording() && !pageRecording)
    violate("the coordinator believes the page records, but nothing does");
  const bool recording = native || pageRecording;
  const auto said = [recording](bool told) { return told == recording; };
  if (!said(d.conditions().recording))
    violate(std::string("the page is told recording=") +
            (d.conditions().recording ? "true" : "false") + " while " +
            (recording ? "something records" : "nothing records"));
  if (d.status() && !said(d.status()->conditions().recording))
    violate(std::string("the status item shows recording=") +
            (d.status()->conditions().recording ? "true" : "false") + " while " +
            (recording ? "something records" : "nothing records"));
  const Phase phase = d.captureState().phase;
  if (!said(phase == Phase::recording || phase == Phase::paused))
    violate("the phase is " + phaseName(phase) + " while " +
            (recording ? "something records" : "nothing records"));
  if (d.conditions().paused && !recording) violate("paused is shown while nothing records");
  if (stopOwedToStart_ && *stopOwedToStart_ != session->prepares()) stopOwedToStart_.reset();
  if (stopOwedToStart_ && !d.captureStartInFlight() &&
      (native || page_.toldToRecord || pageRecording))
    violate(
        "a stop or discard asked for while the start was in flight was dropped: its "
        "recording runs");
  if (quit_ && (native || pageRecording || d.browserMicrophoneRecording()))
    violate("quit left a recorder running");
}

void Walk::checkSpool() {
  std::vector<CaptureSpoolManifest> stored;
  try {
    stored = CaptureSpoolManifestStore(spool()).loadAllManifests();
  } catch (const std::exception&) {
    return;  // no spool yet
  }
  std::map<std::string, UUID> byAudio;
  std::set<UUID> present;
  for (const CaptureSpoolManifest& manifest : stored) {
    const UUID& id = manifest.manifestId;
    const std::string name = id.lowercaseString().substr(0, 8);
    present.insert(id);
    if (removed_.contains(id)) violate("manifest " + name + " was written again after removal");
    if (manifest.audioFilePath && !byAudio.emplace(*manifest.audioFilePath, id).second)
      violate("two manifests name the same recording " + *manifest.audioFilePath);
    const auto seen = manifests_.find(id);
    std::optional<std::string> audio = manifest.audioFilePath;
    if (seen != manifests_.end()) {
      if (seen->second.audio && manifest.audioFilePath != seen->second.audio)
        violate("manifest " + name + " now names another recording");
      if (seen->second.state == State::complete && manifest.state != State::complete)
        violate("manifest " + name + " was written again after it completed");
      if (!audio) audio = seen->second.audio;
    }
    // An upload begins (again, on Retry) under the account signed in at that moment.
    const auto isUploading = [](State state) {
      return state == State::queued || state == State::uploading;
    };
    const bool began = isUploading(manifest.state) &&
                       (seen == manifests_.end() || !isUploading(seen->second.state));
    if (began && manifest.meetingId)
      uploadAccount_[manifest.meetingId->lowercaseString()] = accountChanges_;
    manifests_[id] = Seen{manifest.state, audio};
  }
  for (const auto& [id, seen] : manifests_) {
    if (!present.contains(id)) removed_.insert(id);
  }
}

void Walk::drain() {
  draining_ = true;
  AppDelegate& d = delegate();
  for (int round = 0; round < 80 && violation_.empty() && !quit_; ++round) {
    if (avfaudio::AVCaptureDevice::pendingAccessRequests() > 0) {
      note("drain: microphone allowed");
      avfaudio::AVCaptureDevice::answerPendingAccessRequests(true);
    } else if (page_.toldToRecord) {
      note("drain: page reports it records");
      page_.toldToRecord = false;
      page_.recording = true;
      d.handle(WebBridge::SetMicrophoneCapture{true});
    } else if (!session->held().empty()) {
      HeldURLSession::Held held = session->held().front();
      session->held().pop_front();
      note(std::string("drain: ") + answerName(held.answer) + " answers");
      held.release.resolve(true);
    } else if (runner->pendingRuns() > 0) {
      note("drain: the writer finishes");
      runner->runNext();
    } else if (d.capture() || page_.recording) {
      note("drain: page stopCapture");
      stopOrDiscard("a stop", [&d] { d.handle(WebBridge::StopCapture{}); });
    } else if (d.conditions().uploadsPending > 0) {
      note("drain: time passes for the upload's next attempt");
      h.loop.advance(10.0);
    } else {
      return;
    }
    afterEvent();
  }
}

void Walk::finalCheck() {
  if (!violation_.empty() || quit_) return;
  AppDelegate& d = delegate();
  if (d.conditions().uploadsPending != 0)
    violate("uploads still pending after every answer came: " +
            std::to_string(d.conditions().uploadsPending));
  const Phase phase = d.captureState().phase;
  if (phase == Phase::uploading || phase == Phase::uploadQueued)
    violate("the phase says " + phaseName(phase) + " after every upload ended");
  for (const CaptureSpoolManifest& manifest :
       CaptureSpoolManifestStore(spool()).loadAllManifests()) {
    if (!manifest.audioFilePath || manifest.state == State::complete) continue;
    const bool recoverable =
        manifest.state == State::failed && std::filesystem::exists(*manifest.audioFilePath);
    if (!recoverable)
      violate("recording " + manifest.manifestId.lowercaseString().substr(0, 8) +
              " is stranded in state " + std::string(rawValue(manifest.state)));
  }
  // One card per run: the capture in front, when it failed with its recording, is the one shown.
  const std::optional<CaptureSpoolManifest>& front = d.activeManifest();
  if (!front || front->state != State::failed || !front->audioFilePath) return;
  const bool shown = d.uploadRecapPanel() && d.uploadRecapPanel()->isVisible() &&
                     d.uploadRecapController() && d.uploadRecapController()->card() &&
                     d.uploadRecapController()->card()->id == front->manifestId.lowercaseString();
  if (!shown) violate("the failed recording in front is not shown on the upload card");
}

void Walk::alertShown(appkit::NSAlert& alert) {
  alerts_.push_back(&alert);
  note("alert \"" + alert.messageText() + "\"");
}

bool Walk::alertWaiting() {
  if (session->travelling() > 0) {
    // An answer released to the loopback service is on its way back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  if (alerts_.empty()) return false;
  if (!draining_ && violation_.empty() && budget_ > 0 && depth_ < 3 && rng_() % 3 != 0) {
    ++depth_;
    const bool played = playOne(true);
    --depth_;
    if (played) return true;
  }
  appkit::NSAlert& alert = *alerts_.back();
  alerts_.pop_back();
  if (tearingDown_) {
    // Every answer fails now: the safe choice, so no retry asks again.
    alert.respond(alert.safeResponse());
    return true;
  }
  const auto& buttons = alert.buttons();
  const std::string title = buttons[rng_() % buttons.size()]->title();
  note("answer \"" + title + "\"");
  alert.respond(*alert.responseForButton(title));
  return true;
}

std::string Walk::run(int steps) {
  budget_ = steps;
  while (budget_ > 0 && violation_.empty() && !quit_) {
    if (!playOne(false)) break;
  }
  drain();
  finalCheck();
  if (violation_.empty()) return {};
  std::ostringstream out;
  out << violation_ << "\nevents:\n";
  for (std::size_t i = 0; i < log_.size(); ++i) out << "  " << i + 1 << ". " << log_[i] << "\n";
  return out.str();
}

void Walk::teardown() {
  draining_ = true;
  tearingDown_ = true;
  if (delegate().capture()) (void)delegate().capture()->stop();
  for (int round = 0; round < 100; ++round) {
    bool moved = false;
    if (avfaudio::AVCaptureDevice::pendingAccessRequests() > 0) {
      avfaudio::AVCaptureDevice::answerPendingAccessRequests(true);
      moved = true;
    }
    while (!session->held().empty()) {
      session->held().front().release.resolve(false);
      session->held().pop_front();
      moved = true;
    }
    if (runner->pendingRuns() > 0) {
      runner->runNext();
      moved = true;
    }
    if (delegate().conditions().uploadsPending > 0) {
      h.loop.advance(10.0);  // an upload waiting to try again
      moved = true;
    }
    settle();
    if (!moved) break;
  }
  delegate().stopLevelPump();
  session->close();
  avfaudio::AVCaptureDevice::setAuthorizationStatusForAudio(
      avfaudio::AVAuthorizationStatus::authorized);
}

// ----- the seeds -----

std::optional<long> environmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  return std::strtol(text, nullptr, 10);
}

constexpr int kChunks = 8;          // one test per chunk, so CTest's shards share the seeds
constexpr int kSeedsPerChunk = 12;  // the fixed set every run checks
constexpr int kStepsPerSeed = 60;

class CoordinatorInterleaving : public ::testing::TestWithParam<int> {};

TEST_P(CoordinatorInterleaving, KeepsItsInvariantsAfterEveryStep) {
  const int chunk = GetParam();
  if (const std::optional<long> replay = environmentNumber("QUORVANE_INTERLEAVING_SEED")) {
    if (chunk != 0) GTEST_SKIP() << "replaying seed " << *replay;
    Walk walk(static_cast<std::uint64_t>(*replay), true);
    const std::string failure = walk.run(kStepsPerSeed);
    EXPECT_TRUE(failure.empty()) << "seed " << *replay << ": " << failure;
    return;
  }
  const long seeds =
      environmentNumber("QUORVANE_INTERLEAVING_SEEDS").value_or(kChunks * kSeedsPerChunk);
  for (long seed = 1 + chunk; seed <= seeds; seed += kChunks) {
    Walk walk(static_cast<std::uint64_t>(seed), false);
    const std::string failure = walk.run(kStepsPerSeed);
    EXPECT_TRUE(failure.empty()) << "seed " << seed
                                 << " (replay: QUORVANE_INTERLEAVING_SEED=" << seed
                                 << "): " << failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CoordinatorInterleaving, ::testing::Range(0, kChunks));

}  // namespace
}  // namespace quorvane
