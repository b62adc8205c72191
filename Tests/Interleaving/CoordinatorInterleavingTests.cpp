// The coordinator under random interleavings: each seed draws a sequence of events (starts from the
// card, the status menu and the page, the page's recorder reporting, stop, discard, pause, Retry,
// the account coming and going, quit with every answer, the microphone question, every service
// answer held and then released or failed in any order) and checks what must hold after every
// step. Alerts are answered by the walk itself, which may first play more events underneath them,
// as the main loop runs while a modal alert is up.
//
// Deterministic for a seed: every service answer waits until the walk releases it, finishing
// captures wait for the walk, the audio hardware is stepped and time is a manual clock. The main
// loop is driven to quiescence after every event, and the walk waits until each capture writer's
// thread has written all the audio it was given.
//
// A seed ends, at its last step, at a quit or at a kill drawn for it, and the spool it leaves is
// then launched again: a copy in another folder, whose manifests still name their recordings in
// the folder they were written in (gone by then), as a spool that was moved or is reached by
// another path is found. Some seeds leave more beside it, as a person or a backup may: a stale
// copy of a manifest under another file name, a finished stray manifest naming a recording
// another capture holds, or a WAV file of the person's own. The launch settles the spool and the
// card's Retry runs, launch after launch while a recording waits for its card. Every recording
// that holds samples must then have been offered on a card or be complete, and uploaded at most
// once; none that a capture still needed is removed; a stale copy never sets the manifest of its
// id back; the person's file is left byte for byte. The walk keeps the name of every recording
// that ever held samples: every one that is gone was named by a complete or discarded manifest.
//
// Each check guards a state that only some interleavings reach; the walk counts the seeds that
// reached each one, and the fixed set must reach every one of them, so that a change that loses
// the reach fails here instead of leaving a check that never runs.
//
//   QUORVANE_INTERLEAVING_SEEDS=N   runs seeds 1..N instead of the fixed set
//   QUORVANE_INTERLEAVING_STEPS=N   plays N events a seed instead of 48
//   QUORVANE_INTERLEAVING_SEED=S    replays seed S alone, printing its events as they run
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/AVFAudio/AVAudioConverter.hpp"
#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "Platform/AVFAudio/AVCaptureDevice.hpp"
#include "Platform/AVFAudio/AVFAudioFaults.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSOpenPanel.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AuthenticationServices/WebAuthenticationBroker.hpp"
#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"
#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "Platform/Foundation/FileSystemWrapper.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "Platform/Foundation/URLError.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"
#include "QuorvaneCaptureKit/ProcessTapRecorder.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/FakeBlockingRunner.hpp"
#include "Support/FakeBrowser.hpp"
#include "Support/FaultInjectingFileSystem.hpp"
#include "Support/FileDigest.hpp"
#include "Support/StrictWAVReader.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

using Hardware = coreaudio::SimulatedAudioHardware;
using State = CaptureSpoolManifestState;
using Phase = MacCaptureState::Phase;
using test::FakeReply;
using test::FakeRoute;

// ----- the states the checks guard, which a seed may or may not reach -----

enum class Reach {
  uploadBesideRecording,  // an upload's answer came while something recorded
  staleUpload,            // an upload ended behind another capture, its record still on screen
  staleUploadFailed,      // ... and it failed, so the screen must show its failure
  uploadAcrossAccounts,   // an upload in front that began under one account ended under the next
  loadWhilePageRecords,   // the main window loaded anew while the page recorded
  refusedRecording,       // a stopped recording was silent, empty or cut short
  preparedOtherwise,      // the prepare answer was an error, a bad meeting id or a browser path
  spoolWriteRefused,      // the disk refused a spool write
  quitWithStartInFlight,  // the application quit while a start was in flight
  relaunchOffers,         // the next launch offered a recording on the card
  retryBesidePage,        // the card's Retry came while the page recorded
  quitAnywayBesideRecording,  // "Quit Anyway" came after a recording began under the question
  quitStopsPaused,            // "Stop and Quit" came while the native recording was paused
  recordingUnderQuitNotice,   // a recording began while the quit's saved-recording notice was up
  failedWriterTicked,         // the recording clock ticked on a capture whose writer had failed
  recordingWithSamplesGone,   // a recording that held samples left the spool
  relaunchThroughAnotherPath,    // the next launch found recordings named in another folder
  relaunchWithStaleCopy,         // ... beside a stale copy of a manifest under another name
  relaunchWithFinishedStray,     // ... beside a finished manifest naming another's recording
  relaunchWithUnnamedRecording,  // ... with a recording that holds samples and no manifest names
  relaunchWithForeignFile,       // ... with a WAV file the client did not write
};
constexpr std::size_t kReaches = 21;

const char* reachName(Reach reach) {
  switch (reach) {
    case Reach::uploadBesideRecording:
      return "an upload's answer comes while something records";
    case Reach::staleUpload:
      return "an upload ends behind another capture while the screen shows it";
    case Reach::staleUploadFailed:
      return "an upload fails behind another capture while the screen shows it";
    case Reach::uploadAcrossAccounts:
      return "an upload in front ends under another account";
    case Reach::loadWhilePageRecords:
      return "the main window loads while the page records";
    case Reach::refusedRecording:
      return "a recording is refused (silent, empty or cut short)";
    case Reach::preparedOtherwise:
      return "a prepare answer other than success";
    case Reach::spoolWriteRefused:
      return "a spool write is refused";
    case Reach::quitWithStartInFlight:
      return "quit with a start in flight";
    case Reach::relaunchOffers:
      return "the next launch offers a recording";
    case Reach::retryBesidePage:
      return "the card's Retry comes while the page records";
    case Reach::quitAnywayBesideRecording:
      return "\"Quit Anyway\" comes while a recording that began under it runs";
    case Reach::quitStopsPaused:
      return "\"Stop and Quit\" comes while the native recording is paused";
    case Reach::recordingUnderQuitNotice:
      return "a recording begins under the quit's saved-recording notice";
    case Reach::failedWriterTicked:
      return "the recording clock ticks on a capture whose writer failed";
    case Reach::recordingWithSamplesGone:
      return "a recording that held samples leaves the spool";
    case Reach::relaunchThroughAnotherPath:
      return "the next launch finds recordings named in another folder";
    case Reach::relaunchWithStaleCopy:
      return "the next launch finds a stale copy of a manifest";
    case Reach::relaunchWithFinishedStray:
      return "the next launch finds a finished manifest naming another's recording";
    case Reach::relaunchWithUnnamedRecording:
      return "the next launch finds a recording with samples that no manifest names";
    case Reach::relaunchWithForeignFile:
      return "the next launch finds a WAV file the client did not write";
  }
  return "?";
}

// ----- the scenes seeds begin with, where the guarded states are near -----

enum class Scene {
  uploads,             // a finished recording's upload waits for the service
  uploadBesideNext,    // ... while the next one records, and it fails behind it
  pageDraft,           // the page records a draft; now and then the main window loads anew
  failedThenPage,      // an upload fails, then the page records a draft beside its card
  accountChange,       // the account changes while a recording uploads
  quitAsksUploads,     // quit beside an upload while the page was told to record a draft
  quitStopsRecording,  // ... and a native recording runs: Stop and Quit
  quitStopsPaused,     // ... and it is paused
  pageBesideNative,    // the page was told to record, a native recording began, then it reports
  diskFillsUnderRecording,  // a recording with audio is discarded; the disk fills under the next
};
// The scenes a chunk's seeds take in turn; pageBesideNative is played by the seed after them, and
// diskFillsUnderRecording by every kSeedsPerChunk-th seed of a chunk.
constexpr std::uint64_t kScenes = 8;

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
  bool paused = false;  // as it was last told
  void end() { toldToRecord = recording = paused = false; }
};

WebBridge::CaptureStartContext pageContext(std::string path) {
  WebBridge::CaptureStartContext context;
  context.capturePath = std::move(path);
  return context;
}

// The quit's alerts that ask nothing about a recording: the uploads question and the notice that
// a recording stopped for the quit was kept.
bool isUploadsQuestion(const appkit::NSAlert& alert) {
  return alert.messageText() == "Quit while uploads are still finishing?";
}

bool isQuitNotice(const appkit::NSAlert& alert) {
  return alert.informativeText().find("because Quorvane is quitting") != std::string::npos;
}

// ----- the spool's recordings -----

// The capture writer's recordings in a spool: the plain .wav files directly inside it.
std::vector<std::filesystem::path> recordingFiles(const std::filesystem::path& spool) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(spool, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code typeError;
    if (entry->path().extension() == ".wav" && entry->is_regular_file(typeError))
      found.push_back(entry->path());
  }
  return found;
}

// Whole frames past the data chunk's start; a file no strict reader takes holds some when it is
// longer than the writer's header.
bool holdsSamples(const std::filesystem::path& file) {
  constexpr std::uintmax_t kWAVHeaderBytes = 44;
  if (const std::optional<test::StrictWAV> wav = test::readWAVStrictly(file))
    return wav->diskFrames > 0;
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(file, error);
  return !error && bytes > kWAVHeaderBytes;
}

void noteRecordingsWithSamples(const std::filesystem::path& spool, std::set<std::string>& held) {
  for (const std::filesystem::path& file : recordingFiles(spool)) {
    const std::string name = file.filename().string();
    if (!held.contains(name) && holdsSamples(file)) held.insert(name);
  }
}

std::string recordingName(const std::string& audioFilePath) {
  return std::filesystem::path(audioFilePath).filename().string();
}

// What the walk saw of a spool's recordings, by file name (a recording keeps its name in the copy
// the next launch finds): those that held samples at some point, and those a complete or discarded
// manifest named.
struct RecordingsSeen {
  std::set<std::string> heldSamples;
  std::set<std::string> settled;
};

// Both sights of one spool's recordings together.
RecordingsSeen joined(RecordingsSeen one, const RecordingsSeen& other) {
  one.heldSamples.insert(other.heldSamples.begin(), other.heldSamples.end());
  one.settled.insert(other.settled.begin(), other.settled.end());
  return one;
}

// What a seed left for the next launch, and what the launches after it must keep of it.
struct LeftSpool {
  std::filesystem::path support;  // the copy's Application Support folder
  Date leftAt;                    // when the run ended
  // The recordings that hold samples and that a capture not finished names, or no capture names,
  // each with who holds it: each must be offered on a card and never removed.
  std::map<std::string, std::string> needed;
  // The storage objects of the captures that completed: no later launch uploads one again.
  std::set<std::string> storedObjects;
  // The manifests that got a stale copy beside them, as the files of their ids held them.
  std::vector<CaptureSpoolManifest> copied;
  // The digest of the person's own WAV file, when the seed left one.
  std::optional<std::string> foreignDigest;
};

// The spool's file system as the coordinator uses it, watched: a recording that holds samples as it
// is removed, and the recordings of captures whose manifests are saved complete or discarded. A
// capture's recording is the one its manifest named in any save the coordinator made or tried: a
// refused save leaves the stored manifest without it, and a discard may then save the discarded
// manifest without it. A discard removes its recording before it saves the manifest, so a save the
// disk then refuses still counts: the person threw the recording away.
class SpoolWitness final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  const RecordingsSeen& seen() const { return seen_; }
  // The recordings removed while they held samples, by name.
  const std::set<std::string>& removedWithSamples() const { return removedWithSamples_; }
  // The next save that first names a capture's recording meets a full disk (`faults`, which this
  // wraps, refuses it once): the capture records on into a file no stored manifest names.
  void refuseSaveNamingRecording(std::shared_ptr<test::FaultInjectingFileSystem> faults) {
    refuser_ = std::move(faults);
  }
  bool refusedSaveNamingRecording() const { return refusedNaming_; }

 private:
  void doWriteNewFile(const std::filesystem::path& path, std::string_view bytes,
                      std::uint32_t permissions) override {
    const std::string name = path.filename().string();
    const std::optional<AtomicWriteTemporary> temporary = atomicWriteTemporary(name);
    if ((temporary ? temporary->targetName : name).ends_with(".json")) {
      try {
        const auto manifest = JSONDecoder().decode<CaptureSpoolManifest>(bytes);
        if (manifest.audioFilePath && refuser_ && !recordings_.contains(manifest.manifestId)) {
          refuser_->inject(test::FileOperation::writeNewFile, ENOSPC, 0, 1);
          refuser_.reset();
          refusedNaming_ = true;
        }
        if (manifest.audioFilePath)
          recordings_[manifest.manifestId] = recordingName(*manifest.audioFilePath);
        const auto recording = recordings_.find(manifest.manifestId);
        const bool settled =
            manifest.state == State::complete || manifest.state == State::discarded;
        if (settled && recording != recordings_.end()) seen_.settled.insert(recording->second);
      } catch (const JSONCodingError&) {
        // Not a manifest.
      }
    }
    FileSystemWrapper::doWriteNewFile(path, bytes, permissions);
  }

  void doRemoveFile(const std::filesystem::path& path) override {
    if (path.extension() == ".wav" && holdsSamples(path)) {
      seen_.heldSamples.insert(path.filename().string());
      removedWithSamples_.insert(path.filename().string());
    }
    FileSystemWrapper::doRemoveFile(path);
  }

  RecordingsSeen seen_;
  std::set<std::string> removedWithSamples_;
  std::map<UUID, std::string> recordings_;  // by manifest
  std::shared_ptr<test::FaultInjectingFileSystem> refuser_;
  bool refusedNaming_ = false;
};

std::set<std::string> namedRecordings(const std::vector<CaptureSpoolManifest>& manifests) {
  std::set<std::string> named;
  for (const CaptureSpoolManifest& manifest : manifests) {
    if (manifest.audioFilePath) named.insert(recordingName(*manifest.audioFilePath));
  }
  return named;
}

bool isFinished(const CaptureSpoolManifest& manifest) {
  return manifest.state == State::complete || manifest.state == State::discarded;
}

std::string shortName(const UUID& id) { return id.lowercaseString().substr(0, 8); }

// The recordings in the spool that hold samples and that none of `manifests` names.
std::vector<std::string> unnamedRecordingsWithSamples(
    const std::filesystem::path& spool, const std::vector<CaptureSpoolManifest>& manifests) {
  const std::set<std::string> named = namedRecordings(manifests);
  std::vector<std::string> unnamed;
  for (const std::filesystem::path& file : recordingFiles(spool)) {
    const std::string name = file.filename().string();
    if (!named.contains(name) && holdsSamples(file)) unnamed.push_back(name);
  }
  return unnamed;
}

std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A song the person keeps among the recordings: a quarter second of a 44.1 kHz stereo 16-bit WAV,
// which no capture writer makes.
void writeSong(const std::filesystem::path& file) {
  constexpr std::uint32_t kRate = 44100;
  constexpr std::uint32_t kFrames = kRate / 4;
  constexpr std::uint32_t kDataBytes = kFrames * 4;
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  bytes += "RIFF";
  put(36 + kDataBytes, 4);
  bytes += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(2, 2);
  put(kRate, 4);
  put(kRate * 4, 4);
  put(4, 2);
  put(16, 2);
  bytes += "data";
  put(kDataBytes, 4);
  for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
    const auto sample = static_cast<std::int16_t>(8000 * std::sin(frame * 0.0627));
    put(static_cast<std::uint16_t>(sample), 2);
    put(static_cast<std::uint16_t>(sample), 2);
  }
  writeFileBytes(file, bytes);
}

// A recording of the capture writer's that holds samples and that no manifest names is never
// offered (a file the writer did not make is the person's, never the client's to offer); one that
// held samples is gone only when a complete or discarded manifest named it. The first such, or
// empty.
std::string strandedRecordings(const std::filesystem::path& spool, const RecordingsSeen& seen,
                               std::set<Reach>& reached) {
  const std::set<std::string> named =
      namedRecordings(CaptureSpoolManifestStore(spool).loadAllManifests());
  std::set<std::string> present;
  for (const std::filesystem::path& file : recordingFiles(spool)) {
    const std::string name = file.filename().string();
    present.insert(name);
    if (!CaptureSpoolManifestStore::isWritersRecordingName(name)) continue;
    if (!holdsSamples(file) || named.contains(name)) continue;
    const std::optional<test::StrictWAV> wav = test::readWAVStrictly(file);
    return "recording " + name + " holds " +
           (wav ? std::to_string(wav->diskFrames) + " frames" : std::string("samples")) +
           " but no manifest names it";
  }
  for (const std::string& name : seen.heldSamples) {
    if (present.contains(name)) continue;
    reached.insert(Reach::recordingWithSamplesGone);
    if (!seen.settled.contains(name))
      return "recording " + name +
             " held samples and is gone, though no complete or discarded manifest named it";
  }
  return {};
}

// ----- the capture writer, which works on a thread of its own -----

// The frames of the stepped audio system's IO cycles: each cycle puts as many samples of the mix
// into the writer's ring.
constexpr std::uint32_t kFramesPerCycle = 512;
// The most samples the writer takes from its ring at once.
constexpr avfaudio::AVAudioFrameCount kWriterChunkSamples = 8192;

// What a capture's writer has made of the audio the walk gave it. The writer drains its ring on its
// own thread: how much of the recording is on disk when the walk looks, and whether a disk that
// cuts recordings short has stopped it yet, depend on how far that thread got. The walk converts
// the same number of samples alongside, so it knows how many frames the writer has written once it
// took in everything it was given (and, once the input stopped, its converter's tail too), and
// waits for that before it goes on.
class WriterWatch {
 public:
  WriterWatch(const std::shared_ptr<CaptureSession>& session, double mixRate)
      : session_(session), file_(session->url()) {
    const auto mix = avfaudio::AVAudioFormat::make(avfaudio::AVAudioCommonFormat::pcmFormatFloat32,
                                                   mixRate, 1, true);
    const auto output = avfaudio::AVAudioFormat::make(avfaudio::AVAudioCommonFormat::pcmFormatInt16,
                                                      16000, 1, true);
    std::shared_ptr<avfaudio::AVAudioConverter> converter =
        mix && output ? avfaudio::AVAudioConverter::make(*mix, *output) : nullptr;
    if (!converter) throw std::logic_error("no converter for the capture writer's formats");
    converter_.emplace(std::move(converter), *mix, *output, kWriterChunkSamples);
  }

  bool watches(const std::shared_ptr<CaptureSession>& session) const {
    return session_.lock() == session;
  }
  const std::filesystem::path& file() const { return file_; }

  // `samples` more samples of the mix went into the writer's ring.
  void fed(std::int64_t samples) {
    owed_ = owed_ || samples > 0;
    for (std::int64_t chunk = 0; samples > 0; samples -= chunk) {
      chunk = std::min<std::int64_t>(samples, kWriterChunkSamples);
      float* const input = converter_->inputSamples();
      if (!input) throw std::logic_error("no buffer for the walk's own conversion");
      std::fill_n(input, chunk, 0.0F);
      add(converter_->convertInput(chunk));
    }
  }

  // Whether the writer is done with what it was given: it wrote the frames that audio makes (and,
  // once its input stopped, its converter's tail), or it failed (a full disk stops it, keeping what
  // fit), or the session or its file is gone.
  bool caughtUp() {
    const std::shared_ptr<CaptureSession> session = session_.lock();
    onDisk_.reset();
    if (!session) return true;
    if (!session->isRunning() && !flushed_) {
      for (bool ended = false; !ended;) {
        const MonoChunkConverter::Result tail = converter_->finish();
        add(tail);
        ended = tail.ended;
      }
      flushed_ = owed_ = true;
    }
    // Between a feed or the stop and the writer's catching up, nothing else moves it: the file is
    // read only then.
    if (!owed_) return true;
    if (session->writeFailure() || !std::filesystem::exists(file_)) {
      owed_ = false;
      return true;
    }
    // A file no strict reader takes is one the writer is changing right now.
    const std::optional<test::StrictWAV> wav = test::readWAVStrictly(file_);
    if (!wav || std::min(wav->headerFrames, wav->diskFrames) < expected_) return false;
    onDisk_ = std::min(wav->headerFrames, wav->diskFrames);
    owed_ = false;
    return true;
  }

  // Once caught up: whether the writer wrote other than the frames its audio makes.
  std::optional<std::string> strayed() const {
    if (!onDisk_ || *onDisk_ == expected_) return std::nullopt;
    return "the capture writer's " + file_.filename().string() + " holds " +
           std::to_string(*onDisk_) + " frames where the audio it was given makes " +
           std::to_string(expected_);
  }

  // Whether it can write nothing more: its input stopped or it failed.
  bool finished() const {
    const std::shared_ptr<CaptureSession> session = session_.lock();
    return !session || !session->isRunning() || session->writeFailure();
  }

 private:
  void add(const MonoChunkConverter::Result& converted) {
    if (converted.error || !converted.output)
      throw std::logic_error("the walk's own conversion of the writer's audio failed");
    expected_ += converted.output->frameLength();
  }

  std::weak_ptr<CaptureSession> session_;
  std::filesystem::path file_;
  std::optional<MonoChunkConverter> converter_;
  std::int64_t expected_ = 0;  // the frames on disk once the writer took in what it was given
  bool flushed_ = false;       // its input stopped, and the walk's conversion took the tail
  bool owed_ = false;          // fed or stopped since the writer last caught up
  std::optional<std::int64_t> onDisk_;
};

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

// What a seed leaves beside a manifest that names a recording, for the next launch.
enum class Beside { nothing, staleCopy, finishedStray };

// Quitting ends a seed: it comes only in a seed's last steps.
constexpr int kQuitAfter = 25;

class Walk {
 public:
  Walk(std::uint64_t seed, Scene scene, bool verbose);
  ~Walk();

  // Runs the seed; the first broken invariant, with the events that led to it, or empty.
  std::string run(int steps);
  // The events played so far, numbered.
  std::string trace() const;
  // The spool as the seed's end left it on disk (a copy in an Application Support folder of its
  // own), for the next launch; none when the seed broke an invariant.
  const std::optional<LeftSpool>& left() const { return left_; }
  std::set<Reach>& reached() { return reached_; }
  RecordingsSeen recordingsSeen() const { return joined({heldSamples_, {}}, witness->seen()); }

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
  void checkFailedWriter();
  void observePage();
  void observeLoads();
  void drain();
  void finalCheck();
  void teardown();

  void stopOrDiscard(const char* name, const std::function<void()>& play);
  void runAudio();
  WriterWatch& writerOf(const std::shared_ptr<CaptureSession>& capture,
                        coreaudio::AudioObjectID aggregate);
  void awaitWriters();
  void limitAudioWrites(std::int64_t frames);
  void fillDiskUnderRecording();
  void beforeEvent();
  bool recordingUnnamed();
  void rememberManifestFile(const UUID& id);
  void leaveSpool(const char* how);
  LeftSpool copySpool(const std::vector<CaptureSpoolManifest>& left);
  void leaveBeside(LeftSpool& left, const std::vector<CaptureSpoolManifest>& manifests,
                   Beside beside, bool song);
  void quit();
  void answerPrepare(HeldURLSession::Held& held);
  void loadMainWindow(AppDelegate& d);
  void prelude();
  bool mainWindowLoading();
  bool pageCanReport();
  bool mainWindowCommits();
  bool recordAndStop(AppDelegate& d);
  void pageReportsBesideNative(AppDelegate& d);
  bool recordWithAudio(AppDelegate& d);
  void discardThenFillDisk(AppDelegate& d);
  bool answerHeldPrepare();
  void answerUpload(bool succeeds);
  void answerUntil(const std::function<bool()>& done, bool pageMayReport = true);
  void pageReports();
  void failUpload();
  void checkUploadsPending(const std::vector<CaptureSpoolManifest>& stored);
  void noteUploadMoved(const CaptureSpoolManifest& manifest, State before);
  void noteAnswer(const appkit::NSAlert& alert, const std::string& title);
  bool quitWaitsOnAlert() const;
  void quitBesideAPageToldToRecord(AppDelegate& d);
  WebBridge::CaptureStartContext cardContext(bool browser) const;
  AppDelegate& delegate() { return *h.delegate; }
  std::filesystem::path spool() const { return support / "Quorvane" / "Captures"; }

  std::mt19937_64 rng_;
  // The draws of what a seed leaves beside its spool: the walk's own events stay as they were.
  std::mt19937_64 sideRng_;
  Scene scene_;
  bool verbose_;
  std::vector<std::string> log_;
  std::string violation_;
  int budget_ = 0;
  int depth_ = 0;
  bool quit_ = false;
  bool draining_ = false;
  bool tearingDown_ = false;
  std::vector<appkit::NSAlert*> alerts_;
  // The events played before the process is killed; none: the seed ends otherwise.
  std::optional<std::uint64_t> killDraw_;
  std::optional<int> killAfter_;
  int played_ = 0;
  bool ended_ = false;  // quit or killed: nothing more happens in this run
  // The run is killed once its recording holds samples that no stored manifest names.
  bool killWhenRecordingUnnamed_ = false;
  std::optional<LeftSpool> left_;
  // Each manifest's file as the walk last saw it, and as it was before its state last moved: the
  // stale copies a seed may leave.
  std::map<UUID, std::string> lastFiles_;
  std::map<UUID, std::string> earlierFiles_;
  std::map<UUID, std::size_t> sightOrder_;  // when the walk first saw each manifest
  std::set<Reach> reached_;
  // What the screen showed before the current event: the upload's manifest and the one in front.
  std::optional<std::string> shownUploadBefore_;
  std::optional<std::string> frontBefore_;
  bool liveBefore_ = false;  // something recorded or started
  bool spoolFaults_ = false;
  // In some seeds the disk cuts every recording short past this many frames.
  std::optional<std::int64_t> cutShortAfterFrames_;
  // The page holds its report until one of the quit's alerts that ask nothing about recording is
  // up.
  bool reportUnderQuit_ = false;
  // The answer the scene gives the next alert that offers it.
  std::optional<std::string> scriptedAnswer_;

  PageModel page_;
  const webkit::WKWebView* eventsWeb_ = nullptr;
  std::uint64_t scriptsSeen_ = 0;
  const webkit::WKWebView* windowWeb_ = nullptr;
  std::size_t loadsSeen_ = 0;
  // A stop or discard asked for while a start was in flight: that start (named by its prepare
  // request's number) must not leave anything recording.
  std::optional<std::size_t> stopOwedToStart_;
  const CaptureSession* lastCapture_ = nullptr;
  // The writers of the captures the walk gave audio, until they can write nothing more.
  std::list<WriterWatch> writers_;
  // Since when an alert has waited for requests released to the service.
  std::optional<std::chrono::steady_clock::time_point> travellingSince_;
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
  // The recordings in the spool that held samples at some step, by name.
  std::set<std::string> heldSamples_;
  // The native capture whose writer was seen failed, and when, with its elapsed time then.
  std::weak_ptr<CaptureSession> failedWriter_;
  std::optional<Date> failedWriterSeen_;
  std::int64_t failedWriterElapsedMS_ = 0;

 public:
  std::filesystem::path support = test::makeTemporaryDirectory("interleaving");
  Hardware hw;
  Hardware::Installation installation{hw};
  coreaudio::AudioObjectID meetingApp = 0;
  std::shared_ptr<test::FakeBlockingRunner> runner = std::make_shared<test::FakeBlockingRunner>();
  std::shared_ptr<test::FaultInjectingFileSystem> files =
      std::make_shared<test::FaultInjectingFileSystem>();
  std::shared_ptr<SpoolWitness> witness = std::make_shared<SpoolWitness>(files);
  // Writes of the audio file fail past a number of frames in some seeds: recordings cut short.
  std::unique_ptr<avfaudio::ScopedAVFAudioFaults> audioFaults;
  std::shared_ptr<HeldURLSession> session = std::make_shared<HeldURLSession>();
  std::shared_ptr<SigningInBrowser> browser = std::make_shared<SigningInBrowser>();
  std::shared_ptr<authservices::WebAuthenticationBroker> broker =
      std::make_shared<authservices::WebAuthenticationBroker>(browser);
  test::CoordinatorHarness h{[this](AppDelegate::Dependencies& dependencies) {
    dependencies.applicationSupport = support;
    dependencies.blockingRunner = runner;
    dependencies.fileSystem = witness;
    dependencies.account.session = session;
    dependencies.account.broker = broker;
  }};
  std::shared_ptr<WalkResponder> responder = std::make_shared<WalkResponder>(*this);
};

void WalkResponder::present(appkit::NSAlert& alert) { walk_.alertShown(alert); }

bool WalkResponder::waitForAnswer(MainLoop&) { return walk_.alertWaiting(); }

Walk::Walk(std::uint64_t seed, Scene scene, bool verbose)
    : rng_(seed), sideRng_(seed ^ 0x5A17E5EEDULL), scene_(scene), verbose_(verbose) {
  // Some seeds meet a full disk as the manifest first names the recording, and are killed while
  // the recording holds samples no manifest names.
  killWhenRecordingUnnamed_ = sideRng_() % 2 == 0;
  // Some seeds record a silent room, some a disk that cuts recordings short, some are killed.
  // The scenes that record natively beside something else need the meeting's sound: a silent
  // meeting goes to the page.
  const bool silentRoom = rng_() % 4 == 0 && scene != Scene::uploadBesideNext &&
                          scene != Scene::quitStopsRecording && scene != Scene::quitStopsPaused &&
                          scene != Scene::diskFillsUnderRecording;
  if (rng_() % 4 == 0) {
    cutShortAfterFrames_ = static_cast<std::int64_t>(rng_() % 6000);
    limitAudioWrites(*cutShortAfterFrames_);
  }
  if (rng_() % 3 == 0) killDraw_ = rng_();
  playing_ = !silentRoom;
  hw.setClock(Hardware::Clock::stepped);
  hw.setFramesPerCycle(kFramesPerCycle);
  hw.setDefaultOutputDevice(hw.addDevice([] {
    Hardware::DeviceSpec spec;
    spec.uid = "speakers-uid";
    spec.name = spec.uid;
    spec.outputStreamChannels = {2};
    return spec;
  }()));
  hw.setDefaultInputDevice(hw.addDevice([silentRoom] {
    Hardware::DeviceSpec spec;
    spec.uid = "mic-uid";
    spec.name = spec.uid;
    spec.inputStreamChannels = {1};
    spec.input = silentRoom ? Hardware::silence() : Hardware::tone(220, 0.05F);
    return spec;
  }()));
  meetingApp = hw.addProcess([silentRoom] {
    Hardware::ProcessSpec spec;
    spec.pid = 4242;
    spec.bundleID = "com.example.meetings";
    spec.runningOutput = !silentRoom;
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
  // Going on with requests still on their way would make the seed play differently on a slow
  // machine: a minute's patience, and a seed that runs out of it fails saying so.
  if (!h.settleUntil([&] { return session->travelling() == 0; }))
    violate("requests released to the service were still travelling after a minute");
  h.loop.settle();
  awaitWriters();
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
  const std::shared_ptr<CaptureSession> capture = delegate().capture();
  if (!capture) return;
  coreaudio::AudioObjectID aggregate = 0;
  for (const Hardware::CallRecord& call : hw.calls()) {
    if (call.call == Hardware::Call::createAggregateDevice && call.status == 0)
      aggregate = call.object;
  }
  if (aggregate == 0) return;
  const int cycles = hw.runCycles(aggregate, 20);
  // A paused capture's IO block keeps nothing of its cycles.
  if (!capture->isPaused())
    writerOf(capture, aggregate).fed(std::int64_t{cycles} * kFramesPerCycle);
  awaitWriters();
}

WriterWatch& Walk::writerOf(const std::shared_ptr<CaptureSession>& capture,
                            coreaudio::AudioObjectID aggregate) {
  for (WriterWatch& watch : writers_) {
    if (watch.watches(capture)) return watch;
  }
  return writers_.emplace_back(capture, ProcessTapRecorder::streamFormat(aggregate).mSampleRate);
}

// Waits until each capture writer is done with the audio the walk gave it, so that what a step
// finds on disk, and whether a writer met a full disk yet, never depend on how far its thread got.
// A minute's patience, as settle() has: a writer that takes longer breaks the seed, saying so.
void Walk::awaitWriters() {
  for (auto watch = writers_.begin(); watch != writers_.end();) {
    if (!test::waitUntil([] {}, [&watch] { return watch->caughtUp(); })) {
      violate("the capture writer of " + watch->file().filename().string() +
              " had not written the audio it was given after a minute");
      watch = writers_.erase(watch);
      continue;
    }
    if (const std::optional<std::string> strayed = watch->strayed()) violate(*strayed);
    watch = watch->finished() ? writers_.erase(watch) : std::next(watch);
  }
}

void Walk::limitAudioWrites(std::int64_t frames) {
  audioFaults.reset();  // scopes do not nest
  avfaudio::AVFAudioFaults faults;
  faults.failWriteAfterFrames = frames;
  faults.writeErrorDescription = "No space left on device";
  audioFaults = std::make_unique<avfaudio::ScopedAVFAudioFaults>(std::move(faults));
}

// The disk fills under the running recording for a moment: its writer fails on the audio that
// flows, and then a second passes, in which the recording clock ticks.
void Walk::fillDiskUnderRecording() {
  const std::shared_ptr<CaptureSession> capture = delegate().capture();
  if (!capture) return;
  limitAudioWrites(0);
  runAudio();  // waits until the writer meets the full disk
  if (cutShortAfterFrames_) {
    limitAudioWrites(*cutShortAfterFrames_);
  } else {
    audioFaults.reset();
  }
  if (!capture->writeFailure()) return violate("the writer never met the full disk");
  settle();
  checkFailedWriter();
  h.loop.advance(1.0);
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

// Plays the start's answers (the prepare answer, the microphone question, the page's report unless
// it holds it back) until `done` holds or nothing is left to answer.
void Walk::answerUntil(const std::function<bool()>& done, bool pageMayReport) {
  for (int round = 0; round < 10 && !done(); ++round) {
    if (avfaudio::AVCaptureDevice::pendingAccessRequests() > 0) {
      note("  microphone question: allowed");
      avfaudio::AVCaptureDevice::answerPendingAccessRequests(true);
    } else if (mainWindowCommits()) {
      // A document of the main window's committed first.
    } else if (pageMayReport && pageCanReport()) {
      note("  page: reports it records");
      pageReports();
    } else if (!answerHeldPrepare()) {
      return;
    }
    afterEvent();
  }
}

// Answers the oldest prepare the service holds; false when it holds none.
bool Walk::answerHeldPrepare() {
  const auto prepare =
      std::ranges::find(session->held(), Answer::prepare, &HeldURLSession::Held::answer);
  if (prepare == session->held().end()) return false;
  note("  prepare answers");
  PendingOp<bool> release = prepare->release;
  session->held().erase(prepare);
  release.resolve(true);
  return true;
}

// A recording from the status menu: made, given audio, stopped; true once its writer finished and
// its upload began.
bool Walk::recordAndStop(AppDelegate& d) {
  if (!recordWithAudio(d)) return false;
  note("  status menu: stop");
  d.toggleRecording();
  afterEvent();
  if (runner->pendingRuns() == 0) return false;
  note("  the writer finishes");
  runner->runNext();
  afterEvent();
  return true;
}

// The service gives the running upload its next answer, or fails it.
void Walk::answerUpload(bool succeeds) {
  auto& held = session->held();
  const auto upload = std::ranges::find_if(held, [](const HeldURLSession::Held& each) {
    return each.answer != Answer::upcoming && each.answer != Answer::prepare;
  });
  if (upload == held.end()) return;
  note(std::string("  ") + answerName(upload->answer) + (succeeds ? " answers" : " fails"));
  PendingOp<bool> release = upload->release;
  held.erase(upload);
  release.resolve(succeeds);
  afterEvent();
}

// The service drops every attempt of the running upload, the waits between them pass: it fails.
void Walk::failUpload() {
  for (int second = 0; second < 20 && delegate().conditions().uploadsPending > 0; ++second) {
    beforeEvent();
    answerUpload(false);
    // A second at a time, so that the page's record keeps every script a recording sends it.
    h.loop.advance(1.0);
    afterEvent();
  }
}

// Seeds begin where the guarded states are near (Scene).
void Walk::prelude() {
  AppDelegate& d = delegate();
  const auto recordDraftOnThePage = [this, &d] {
    d.handle(WebBridge::StartCapture{pageContext("web-tab")});
    afterEvent();
    answerUntil([this] { return page_.recording; });
  };
  switch (scene_) {
    case Scene::uploads:
      note("prelude: a recording is made, stopped and uploads");
      recordAndStop(d);
      return;
    case Scene::accountChange:
      note("prelude: the account changes while a recording uploads");
      if (!recordAndStop(d)) return;
      ++accountChanges_;
      d.handle(WebBridge::SignOut{});
      page_.end();
      h.storeSession();
      d.signIn();
      afterEvent();
      // Its answers come before anything else happens: it ends in front, under the new account.
      for (int answer = 0; answer < 6 && d.conditions().uploadsPending > 0; ++answer) {
        beforeEvent();
        answerUpload(true);
      }
      return;
    case Scene::uploadBesideNext:
      note("prelude: a recording's upload fails while the next one records");
      if (!recordAndStop(d)) return;
      note("  status menu: record again");
      d.toggleRecording();
      afterEvent();
      answerUntil([&d] { return d.capture() != nullptr; });
      if (!d.capture()) return;
      reached_.insert(Reach::uploadBesideRecording);
      return failUpload();
    case Scene::quitAsksUploads:
    case Scene::quitStopsRecording:
    case Scene::quitStopsPaused:
      note("prelude: quit while an upload runs and the page is told to record a draft");
      return quitBesideAPageToldToRecord(d);
    case Scene::pageDraft:
      note("prelude: the page records a draft, and now and then the main window loads anew");
      recordDraftOnThePage();
      if (!page_.recording || rng_() % 2 == 0) return;
      loadMainWindow(d);
      afterEvent();
      mainWindowCommits();
      afterEvent();
      return;
    case Scene::pageBesideNative:
      note("prelude: the page reports the draft it was told to record while a native one runs");
      return pageReportsBesideNative(d);
    case Scene::diskFillsUnderRecording:
      note("prelude: a recording is discarded, and the disk fills under the next one");
      return discardThenFillDisk(d);
    case Scene::failedThenPage:
      note("prelude: an upload fails, then the page records a draft");
      if (!recordAndStop(d)) return;
      failUpload();
      recordDraftOnThePage();
      return;
  }
}

// The page is told to record a draft; before it reports, the status menu records natively (the
// start is no longer in flight once the page was told); then the page reports that it records.
// The status menu tries first while the microphone question is up, when the start still is.
void Walk::pageReportsBesideNative(AppDelegate& d) {
  note("  page: startCapture web-tab");
  d.handle(WebBridge::StartCapture{pageContext("web-tab")});
  afterEvent();
  answerUntil(
      [this] {
        return page_.toldToRecord || avfaudio::AVCaptureDevice::pendingAccessRequests() > 0;
      },
      false);
  if (avfaudio::AVCaptureDevice::pendingAccessRequests() > 0) {
    note("  status menu: record, under the microphone question");
    d.toggleRecording();
    afterEvent();
    // Its prepare answers before the question: a start let through now would record.
    while (!d.capture() && answerHeldPrepare()) afterEvent();
    answerUntil([this] { return page_.toldToRecord; }, false);
  }
  if (!page_.toldToRecord) return;
  note("  status menu: record");
  d.toggleRecording();
  afterEvent();
  answerUntil([&d] { return d.capture() != nullptr; }, false);
  if (!d.capture() || !page_.toldToRecord) return;
  note("  page: its recorder began");
  beforeEvent();
  pageReports();
  afterEvent();
}

// A recording from the status menu, given audio; true once it records.
bool Walk::recordWithAudio(AppDelegate& d) {
  note("  status menu: record");
  d.toggleRecording();
  afterEvent();
  answerUntil([&d] { return d.capture() != nullptr; });
  if (!d.capture()) return false;
  note("  audio flows");
  runAudio();
  settle();
  return true;
}

// A recording that holds audio is discarded: it may leave the spool with its manifest. The disk
// fills under the next one: its writer fails, and the recording clock's next tick must end it.
void Walk::discardThenFillDisk(AppDelegate& d) {
  if (!recordWithAudio(d)) return;
  note("  page: discardCapture");
  stopOrDiscard("a discard", [&d] { d.handle(WebBridge::DiscardCapture{}); });
  if (runner->pendingRuns() == 0) return;
  note("  the writer finishes");
  runner->runNext();
  afterEvent();
  if (!recordWithAudio(d)) return;
  note("  the disk fills under the recording, then a second passes");
  fillDiskUnderRecording();
  afterEvent();
}

// The page was told to record a draft but has not reported it yet, an upload waits for the service,
// and in two of the scenes a native recording that holds audio runs (paused in one): then Quit,
// answered to go on. The page reports under the quit's question or notice that asks nothing about
// recording: what the quit must still weigh.
void Walk::quitBesideAPageToldToRecord(AppDelegate& d) {
  if (!recordAndStop(d)) return;
  note("  page: startCapture web-tab");
  d.handle(WebBridge::StartCapture{pageContext("web-tab")});
  afterEvent();
  answerUntil([this] { return page_.toldToRecord; });
  scriptedAnswer_ = "Quit Anyway";
  if (scene_ != Scene::quitAsksUploads) {
    scriptedAnswer_ = "Stop and Quit";
    note("  status menu: record");
    d.toggleRecording();
    afterEvent();
    answerUntil([&d] { return d.capture() != nullptr; }, false);
    if (!d.capture()) return;
    note("  audio flows");
    runAudio();
    settle();
    if (scene_ == Scene::quitStopsPaused) {
      note("  status menu: pause");
      d.togglePause();
      afterEvent();
    }
  }
  note("  Quit");
  reportUnderQuit_ = true;
  beforeEvent();
  quit();
  reportUnderQuit_ = false;
  scriptedAnswer_.reset();
  if (!ended_) afterEvent();
}

bool Walk::mainWindowLoading() {
  const std::shared_ptr<WebWindowController>& window = delegate().windowController();
  return window && window->web() && window->web()->isLoading();
}

// The page's recorder, told to record, began: it says so.
void Walk::pageReports() {
  page_.toldToRecord = false;
  page_.recording = true;
  page_.paused = false;
  delegate().handle(WebBridge::SetMicrophoneCapture{true});
}

// The page reports its recording from a document that has committed.
// In the quit scenes it holds its report for the quit's alert that asks nothing about recording.
bool Walk::pageCanReport() {
  return page_.toldToRecord && !mainWindowLoading() && (!reportUnderQuit_ || quitWaitsOnAlert());
}

// The main window's waiting navigation commits: the new document replaces the page and its
// recorder, unless it is the draft the page is to record. False when none was waiting.
bool Walk::mainWindowCommits() {
  if (!mainWindowLoading()) return false;
  const std::shared_ptr<webkit::WKWebView>& web = delegate().windowController()->web();
  const std::string address = web->provisionalURL()->absoluteString();
  const bool draft = address.find("/meetings/new?draft=") != std::string::npos &&
                     address.find("mode=record") != std::string::npos;
  if (page_.recording) reached_.insert(Reach::loadWhilePageRecords);
  note("  the main window's new document commits");
  page_.recording = false;
  if (!draft) page_.toldToRecord = false;
  web->commitNavigation();
  return true;
}

// Every road that loads the main window anew.
void Walk::loadMainWindow(AppDelegate& d) {
  switch (rng_() % 4) {
    case 0:
      note("  View > Reload");
      return d.reloadWeb();
    case 1:
      note("  File > New note");
      return d.newNote();
    case 2: {
      note("  status menu: See all upcoming");
      MacPopoverAction action;
      action.kind = MacPopoverAction::Kind::seeAllUpcoming;
      return d.handlePopoverAction(action);
    }
    default:
      note("  status menu: the next meeting's row");
      return d.openMenuMeeting(std::nullopt);
  }
}

// The prepare answer the service gives: mostly a prepared capture, otherwise a refusal, a meeting
// id that is no UUID, or a browser capture asked for where a native one was requested.
void Walk::answerPrepare(HeldURLSession::Held& held) {
  const auto prepared = [this](const std::string& id, bool browser) {
    return FakeReply::envelope(
        R"({"meetingId":")" + id + R"(","title":"Walk","status":"prepared",)" +
        R"("idempotencyKey":"k","calendarLinkApplied":false,"browserCaptureRequired":)" +
        (browser ? "true" : "false") + R"(,"upload":{"storagePath":")" +
        h.service.currentSession().userID + "/" + id +
        R"(.wav","maxUploadBytes":500000000,"resumableSupported":false},)" +
        R"("capturePath":"native-process"})");
  };
  std::string how = "answers";
  switch (rng_() % 8) {
    case 0:
      how = "answers with an error";
      h.service.script(FakeRoute::prepareCapture,
                       FakeReply::errorEnvelope(409, "conflict", "That meeting is locked."));
      break;
    case 1:
      how = "answers with a meeting id that is no UUID";
      h.service.script(FakeRoute::prepareCapture, prepared("m-1", false));
      break;
    case 2:
      how = "asks for browser capture";
      h.service.script(FakeRoute::prepareCapture, prepared(UUID::random().lowercaseString(), true));
      break;
    default:
      break;
  }
  if (how != "answers") reached_.insert(Reach::preparedOtherwise);
  note("  prepare " + how);
  held.release.resolve(true);
}

void Walk::quit() {
  if (h.application.terminate() != appkit::NSApplicationTerminateReply::terminateNow) return;
  quit_ = true;
  // The page learns what the quit's answers told it before the check reads the page.
  observePage();
  check();
  // A start still in flight has recorded nothing yet: the next launch must settle its manifest.
  if (delegate().captureStartInFlight()) reached_.insert(Reach::quitWithStartInFlight);
  leaveSpool("quit");
}

// The process ends here: what is on disk now is what the next launch finds. A spool with nothing
// left to settle or offer (every manifest complete or discarded, every recording that holds samples
// named) and nothing left beside it is not launched again: its recordings are checked as they were
// left.
void Walk::leaveSpool(const char* how) {
  ended_ = true;
  note(std::string("-- the application ends: ") + how);
  // What the spool holds is what the writers wrote of all the audio they were given, a quit's own
  // stop included.
  awaitWriters();
  std::vector<CaptureSpoolManifest> left;
  try {
    left = CaptureSpoolManifestStore(spool()).loadAllManifests();
  } catch (const std::exception&) {
    return;  // no spool
  }
  noteRecordingsWithSamples(spool(), heldSamples_);
  const auto beside = static_cast<Beside>(sideRng_() % 3);
  const bool song = sideRng_() % 4 == 0;
  if (beside == Beside::nothing && !song && unnamedRecordingsWithSamples(spool(), left).empty() &&
      std::ranges::all_of(left, isFinished)) {
    const std::string stranded = strandedRecordings(spool(), recordingsSeen(), reached_);
    if (!stranded.empty()) violate(stranded);
    return;
  }
  LeftSpool next = copySpool(left);
  leaveBeside(next, left, beside, song);
  left_ = std::move(next);
}

// Copies the spool as it is: its manifests keep the paths they were written with, in a folder the
// next launch does not use, so it must find each recording by its name in its own folder.
LeftSpool Walk::copySpool(const std::vector<CaptureSpoolManifest>& manifests) {
  LeftSpool left;
  left.support = test::makeTemporaryDirectory("interleaving-next");
  left.leftAt = h.loop.clock()->now();
  const std::filesystem::path copy = left.support / "Quorvane" / "Captures";
  std::filesystem::create_directories(copy);
  std::error_code ignored;
  std::filesystem::copy(spool(), copy, std::filesystem::copy_options::recursive, ignored);
  for (const CaptureSpoolManifest& manifest : manifests) {
    if (!manifest.audioFilePath) continue;
    const std::filesystem::path recording = copy / recordingName(*manifest.audioFilePath);
    if (!std::filesystem::exists(recording)) continue;
    reached_.insert(Reach::relaunchThroughAnotherPath);
    if (manifest.state == State::complete && manifest.storagePath) {
      left.storedObjects.insert(*manifest.storagePath);
    } else if (!isFinished(manifest) && holdsSamples(recording)) {
      left.needed[recording.filename().string()] =
          "capture " + shortName(manifest.manifestId) + " (" +
          std::string(rawValue(manifest.state)) + ")";
    }
  }
  for (const std::string& name : unnamedRecordingsWithSamples(copy, manifests)) {
    reached_.insert(Reach::relaunchWithUnnamedRecording);
    left.needed[name] = "no capture";
  }
  return left;
}

// Leaves in the copy what a person or a backup may leave among the recordings: the person's own
// song, and beside a manifest that names a recording a stale copy of it (as it was at an earlier
// step, or as it is) or a finished stray naming the same recording.
void Walk::leaveBeside(LeftSpool& left, const std::vector<CaptureSpoolManifest>& manifests,
                       Beside beside, bool song) {
  const std::filesystem::path copy = left.support / "Quorvane" / "Captures";
  if (song) {
    writeSong(copy / "song.wav");
    left.foreignDigest = test::sha256Hex(copy / "song.wav");
    reached_.insert(Reach::relaunchWithForeignFile);
    note("-- left beside it: the person's song.wav");
  }
  std::vector<const CaptureSpoolManifest*> targets;
  for (const CaptureSpoolManifest& manifest : manifests) {
    if (manifest.audioFilePath &&
        std::filesystem::exists(copy / recordingName(*manifest.audioFilePath)))
      targets.push_back(&manifest);
  }
  if (beside == Beside::nothing || targets.empty()) return;
  // In the order the walk first saw them: the listing's order of equal times is the file system's.
  std::ranges::sort(targets, {}, [this](const CaptureSpoolManifest* manifest) {
    return sightOrder_.at(manifest->manifestId);
  });
  const CaptureSpoolManifest& target = *targets[sideRng_() % targets.size()];
  const CaptureSpoolManifestStore store(copy);
  if (beside == Beside::staleCopy) {
    const auto earlier = earlierFiles_.find(target.manifestId);
    const bool older = earlier != earlierFiles_.end() && sideRng_() % 3 != 0;
    writeFileBytes(copy / (target.manifestId.lowercaseString() + " 2.json"),
                   older ? earlier->second : fileBytes(store.manifestURL(target.manifestId)));
    left.copied.push_back(target);
    reached_.insert(Reach::relaunchWithStaleCopy);
    note("-- left beside it: a copy of manifest " + shortName(target.manifestId) + " as it was " +
         (older ? "at an earlier step" : "at the end"));
    return;
  }
  CaptureSpoolManifest stray = target;
  // Its id sorts before or after every id the application makes, as drawn: of two manifests
  // created at once the keeper is the one of the lower id.
  UUID::Bytes id;
  for (std::uint8_t& byte : id) byte = static_cast<std::uint8_t>(sideRng_());
  std::fill_n(id.begin(), 6, sideRng_() % 2 == 0 ? 0x00 : 0xFF);
  stray.manifestId = stray.idempotencyKey = UUID(id);
  stray.state = sideRng_() % 2 == 0 ? State::complete : State::discarded;
  const double offset = static_cast<double>(sideRng_() % 3) - 1;
  stray.createdAt = target.createdAt.addingTimeInterval(offset);
  stray.updatedAt = left.leftAt;
  stray.cleanupAfter = left.leftAt;
  stray.lastError.reset();
  store.save(stray);
  reached_.insert(Reach::relaunchWithFinishedStray);
  note("-- left beside it: a " + std::string(rawValue(stray.state)) + " manifest " +
       shortName(stray.manifestId) + ", created " + std::to_string(static_cast<int>(offset)) +
       " s from manifest " + shortName(target.manifestId) + ", naming its recording");
}

void Walk::beforeEvent() {
  const MacCaptureState& state = delegate().captureState();
  shownUploadBefore_ =
      state.upload ? std::optional<std::string>(state.upload->manifestID) : std::nullopt;
  const std::optional<CaptureSpoolManifest>& front = delegate().activeManifest();
  frontBefore_ =
      front ? std::optional<std::string>(front->manifestId.lowercaseString()) : std::nullopt;
  liveBefore_ = delegate().capture() || page_.recording || delegate().captureStartInFlight() ||
                delegate().browserMicrophoneRecording();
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
  // A new load of the main window matters most while the page records.
  const auto mainWindowLoad = [this, &d] {
    return d.conditions().signedIn && (page_.recording || rng_() % 12 == 0);
  };
  // Stop and discard matter while something records or starts; now and then they come anyway.
  const auto live = [this, &d] {
    return d.capture() || page_.recording || page_.toldToRecord || d.captureStartInFlight() ||
           d.browserMicrophoneRecording() || rng_() % 8 == 0;
  };
  return {
      {"status menu: record or stop", 3, false, always, [&d] { d.toggleRecording(); }},
      // The card is a panel of its own that a modal alert leaves working.
      {"card: record the meeting", 2, true, signedIn,
       [this, &d] { d.requestStartCapture(cardContext(false), false); }},
      {"card: record the browser meeting", 2, true, signedIn,
       [this, &d] { d.requestStartCapture(cardContext(true), false); }},
      {"page: startCapture", 2, true, pageIdle,
       [&d] { d.handle(WebBridge::StartCapture{pageContext("native-process")}); }},
      {"page: startCapture web-tab", 2, true, pageIdle,
       [&d] { d.handle(WebBridge::StartCapture{pageContext("web-tab")}); }},
      {"page: reports it records", 6, true, [this] { return pageCanReport(); },
       [this] { pageReports(); }},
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
      // Retry matters most beside the page's recording.
      {"upload card: Retry", page_.recording ? 12 : 3, false,
       [&d] {
         return d.uploadRecapPanel() && d.uploadRecapPanel()->isVisible() &&
                d.uploadRecapController() && d.uploadRecapController()->card();
       },
       [this, &d] {
         // A recording on screen keeps it: the Retry waits until nothing records or starts.
         const bool onScreen =
             d.capture() || page_.recording || d.captureStartInFlight() || d.finalizingCapture();
         if (page_.recording) reached_.insert(Reach::retryBesidePage);
         const std::int64_t pending = d.conditions().uploadsPending;
         d.retryUploadCard(d.uploadRecapController()->card()->id);
         if (onScreen && d.conditions().uploadsPending != pending)
           violate("the card's Retry began an upload while a recording was on screen");
       }},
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
      {"status menu: Sign In", 3, false, [&d] { return !d.conditions().signedIn; },
       [this, &d] {
         h.storeSession();
         d.signIn();
       }},
      {"status menu: Sign In as another account", 2, false,
       [&d] { return !d.conditions().signedIn; },
       [this, &d] {
         // The earlier account's tokens are refused from now on.
         h.service.issueSession();
         h.storeSession();
         d.signIn();
       }},
      {"the main window loads anew", 8, false, mainWindowLoad, [this, &d] { loadMainWindow(d); }},
      {"the main window's navigation commits", 6, true, [this] { return mainWindowLoading(); },
       [this] { mainWindowCommits(); }},
      // Quit comes in a seed's last steps, or when its questions have something to weigh: a page
      // told to record or a start in flight beside an upload, a paused recording.
      {"Quit", 1, false,
       [this, &d] {
         return budget_ < kQuitAfter ||
                (d.conditions().uploadsPending > 0 &&
                 (page_.toldToRecord || d.captureStartInFlight())) ||
                (d.capture() && d.capture()->isPaused());
       },
       [this] { quit(); }},
      {"microphone question: allowed", 3, true,
       [] { return avfaudio::AVCaptureDevice::pendingAccessRequests() > 0; },
       [] { avfaudio::AVCaptureDevice::answerPendingAccessRequests(true); }},
      {"microphone question: denied", 1, true,
       [] { return avfaudio::AVCaptureDevice::pendingAccessRequests() > 0; },
       [] { avfaudio::AVCaptureDevice::answerPendingAccessRequests(false); }},
      {"service answers", 12, true, [this] { return !session->held().empty(); },
       [this, &d] {
         auto& held = session->held();
         // The capture's answers come three times as often as the meetings list's; an upload's
         // answers mostly wait while nothing records, so that uploads meet later recordings.
         const bool slowUploads = !d.capture() && !page_.recording && rng_() % 4 != 0;
         const auto ticketsFor = [slowUploads](Answer answer) -> std::size_t {
           if (answer == Answer::upcoming) return 1;
           if (answer == Answer::prepare) return 3;
           return slowUploads ? 0 : 3;
         };
         std::vector<std::size_t> tickets;
         for (std::size_t i = 0; i < held.size(); ++i)
           tickets.insert(tickets.end(), ticketsFor(held[i].answer), i);
         if (tickets.empty()) return note("  the service is slow");
         const std::size_t index = tickets[rng_() % tickets.size()];
         HeldURLSession::Held chosen = held[index];
         held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
         const bool fails = rng_() % 5 == 0;
         if (fails) {
           note(std::string("  ") + answerName(chosen.answer) + " fails");
           chosen.release.resolve(false);
           return;
         }
         if (chosen.answer == Answer::prepare) return answerPrepare(chosen);
         const bool uploadAnswer =
             chosen.answer != Answer::upcoming && chosen.answer != Answer::passThrough;
         if (uploadAnswer && !slowUploads && (d.capture() || page_.recording))
           reached_.insert(Reach::uploadBesideRecording);
         note(std::string("  ") + answerName(chosen.answer) + " answers");
         chosen.release.resolve(true);
       }},
      {"the writer finishes a stopped capture", 5, true,
       [this] { return runner->pendingRuns() > 0; }, [this] { runner->runNext(); }},
      {"audio flows", 3, true, [&d] { return d.capture() != nullptr; }, [this] { runAudio(); }},
      {"page: live audio on", 1, true, live,
       [&d] { d.handle(WebBridge::SetAudioStreaming{true}); }},
      {"page: live audio off", 1, true, live,
       [&d] { d.handle(WebBridge::SetAudioStreaming{false}); }},
      {"the level pump ticks", 2, true, [&d] { return d.levelPumpRunning(); },
       [this] { h.loop.advance(AppDelegate::kLevelPumpSeconds); }},
      {"the disk refuses the next spool write", 1, true, always,
       [this] {
         spoolFaults_ = true;
         reached_.insert(Reach::spoolWriteRefused);
         files->inject(test::FileOperation::writeNewFile, ENOSPC, 0, 1);
       }},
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

// In a seed killed so: the run's recording holds samples that no stored manifest names.
bool Walk::recordingUnnamed() {
  if (!killWhenRecordingUnnamed_ || !witness->refusedSaveNamingRecording() || !delegate().capture())
    return false;
  return !unnamedRecordingsWithSamples(spool(), CaptureSpoolManifestStore(spool()).loadAllManifests())
              .empty();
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
  beforeEvent();
  chosen->play();
  if (ended_) return true;
  afterEvent();
  if (!underAlert && killAfter_ && ++played_ >= *killAfter_ && violation_.empty())
    leaveSpool("killed");
  else if (!underAlert && recordingUnnamed() && violation_.empty())
    leaveSpool("killed while its recording is named by no stored manifest");
  return true;
}

void Walk::afterEvent() {
  settle();
  // A native recording mostly gets its first audio at once, so that a stop finds a clean recording.
  // Now and then it gets none before the next event: a stop then finds nothing recorded.
  if (delegate().capture() && delegate().capture().get() != lastCapture_) {
    lastCapture_ = delegate().capture().get();
    if (rng_() % 4 != 0) {
      runAudio();
      settle();
    }
  }
  observePage();
  check();
  checkSpool();
  checkFailedWriter();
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
      if (delegate().capture()) violate("the page was told to record while a native capture runs");
      if (!page_.recording) page_.toldToRecord = true;
    } else if (names(script, "quorvane:stop-microphone-only") ||
               names(script, "quorvane:discard-microphone-only")) {
      note("  page told: stop its recording");
      page_.end();
    } else if (names(script, "quorvane:set-microphone-only-paused")) {
      const auto told = script.arguments.find("p");
      if (told != script.arguments.end() && told->second.asBool())
        page_.paused = *told->second.asBool();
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
      if (delegate().capture()) violate("the page was told to record while a native capture runs");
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
  // Paused as shown is paused as what records is: nothing records unpaused.
  const bool paused = native ? d.capture()->isPaused() : pageRecording && page_.paused;
  const auto pausedSaid = [paused](bool told) { return told == paused; };
  if (!pausedSaid(d.conditions().paused))
    violate(std::string("the page is told paused=") + (d.conditions().paused ? "true" : "false") +
            " while what records is " + (recording ? (paused ? "paused" : "running") : "nothing"));
  if (d.status() && !pausedSaid(d.status()->conditions().paused))
    violate(std::string("the status item shows paused=") +
            (d.status()->conditions().paused ? "true" : "false") + " while what records is " +
            (recording ? (paused ? "paused" : "running") : "nothing"));
  if (stopOwedToStart_ && *stopOwedToStart_ != session->prepares()) stopOwedToStart_.reset();
  if (stopOwedToStart_ && !d.captureStartInFlight() &&
      (native || page_.toldToRecord || pageRecording))
    violate(
        "a stop or discard asked for while the start was in flight was dropped: its "
        "recording runs");
  if (quit_ && (native || pageRecording || d.browserMicrophoneRecording()))
    violate("quit left a recorder running");
  if (d.levelPumpRunning() && !native) violate("the level pump runs without a native capture");
  // The card and the capture state speak of one upload.
  const bool cardShown = d.uploadRecapPanel() && d.uploadRecapPanel()->isVisible() &&
                         d.uploadRecapController() && d.uploadRecapController()->card();
  if (!cardShown) return;
  const std::string& card = d.uploadRecapController()->card()->id;
  const std::optional<MacCaptureState::Upload>& upload = d.captureState().upload;
  if (!upload)
    violate("the card shows manifest " + card.substr(0, 8) +
            " but the capture state shows no upload");
  else if (upload->manifestID != card)
    violate("the card shows manifest " + card.substr(0, 8) + " but the capture state's upload is " +
            upload->manifestID.substr(0, 8));
}

void Walk::checkSpool() {
  if (witness->refusedSaveNamingRecording() && !spoolFaults_) {
    spoolFaults_ = true;
    reached_.insert(Reach::spoolWriteRefused);
  }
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
    if (seen != manifests_.end() && seen->second.state != manifest.state)
      noteUploadMoved(manifest, seen->second.state);
    if (seen == manifests_.end() || seen->second.state != manifest.state)
      rememberManifestFile(id);
    sightOrder_.try_emplace(id, sightOrder_.size());
    manifests_[id] = Seen{manifest.state, audio};
  }
  for (const auto& [id, seen] : manifests_) {
    if (!present.contains(id)) removed_.insert(id);
  }
  noteRecordingsWithSamples(spool(), heldSamples_);
  checkUploadsPending(stored);
}

void Walk::rememberManifestFile(const UUID& id) {
  const auto last = lastFiles_.find(id);
  if (last != lastFiles_.end()) earlierFiles_[id] = last->second;
  lastFiles_[id] = fileBytes(CaptureSpoolManifestStore(spool()).manifestURL(id));
}

// The recording clock's tick ends a capture whose writer failed. A tick shows in the recording's
// elapsed time (while it is not paused): once a step saw the failure, that time never moves on
// while the capture still records. Time passing alone does not mean a tick: a clock started under
// an alert that the coordinator's own work raised first ticks once the alert is answered.
void Walk::checkFailedWriter() {
  const std::shared_ptr<CaptureSession>& capture = delegate().capture();
  const Date now = h.loop.clock()->now();
  const std::optional<MacCaptureState::Recording>& recording = delegate().captureState().recording;
  const std::int64_t elapsedMS = recording ? recording->elapsedMS : 0;
  if (failedWriterSeen_) {
    const bool records = capture && capture == failedWriter_.lock();
    if (records && elapsedMS > failedWriterElapsedMS_)
      violate("the capture whose writer failed (" + *capture->writeFailure() +
              ") still records after the recording clock ticked");
    if (!records) {
      // The clock's time is a count of seconds since 2001: whole intervals may come out a hair
      // short.
      constexpr double kSlackSeconds = 0.001;
      if (now.timeIntervalSince(*failedWriterSeen_) >=
          AppDelegate::kRecordingClockSeconds - kSlackSeconds)
        reached_.insert(Reach::failedWriterTicked);
      failedWriterSeen_.reset();
    }
  }
  if (failedWriterSeen_ || !capture || capture == failedWriter_.lock()) return;
  if (capture->writeFailure()) {
    failedWriter_ = capture;
    failedWriterSeen_ = now;
    failedWriterElapsedMS_ = elapsedMS;
  }
}

bool isUploadState(State state) {
  return state == State::queued || state == State::uploading || state == State::uploaded ||
         state == State::transcribeRequested;
}

// Counts the guarded states an upload that moved on reached.
void Walk::noteUploadMoved(const CaptureSpoolManifest& manifest, State before) {
  if (!isUploadState(before)) return;
  const std::string id = manifest.manifestId.lowercaseString();
  const bool ended = manifest.state == State::complete || manifest.state == State::failed;
  if (!ended) return;
  if (shownUploadBefore_ == id && frontBefore_ != id) {
    reached_.insert(Reach::staleUpload);
    if (manifest.state == State::failed) reached_.insert(Reach::staleUploadFailed);
  }
  // Only the capture in front, with nothing else live, would open its meeting.
  if (manifest.state != State::complete || !manifest.meetingId || frontBefore_ != id || liveBefore_)
    return;
  const auto began = uploadAccount_.find(manifest.meetingId->lowercaseString());
  if (began != uploadAccount_.end() && began->second != accountChanges_)
    reached_.insert(Reach::uploadAcrossAccounts);
}

// Between events (no alert up) every upload under way has its manifest in an upload state, and
// each counts once; the screen shows no other upload as under way. A refused spool write leaves
// the stored state behind, so those seeds skip it.
void Walk::checkUploadsPending(const std::vector<CaptureSpoolManifest>& stored) {
  if (depth_ > 0 || spoolFaults_) return;
  const auto running = std::count_if(stored.begin(), stored.end(), [](const auto& manifest) {
    return isUploadState(manifest.state);
  });
  if (delegate().conditions().uploadsPending != running)
    violate("uploadsPending is " + std::to_string(delegate().conditions().uploadsPending) +
            " while " + std::to_string(running) + " uploads run");
  // An upload on screen is one that runs, or a failed one the card offers again.
  const MacCaptureState& state = delegate().captureState();
  if (!state.upload) return;
  const auto shown = std::ranges::find_if(stored, [&state](const CaptureSpoolManifest& manifest) {
    return manifest.manifestId.lowercaseString() == state.upload->manifestID;
  });
  const bool runs = shown != stored.end() && isUploadState(shown->state);
  const bool offered = shown != stored.end() && shown->state == State::failed;
  const bool underWay = state.phase == Phase::uploading || state.phase == Phase::uploadQueued;
  // A failed upload on screen says why, so the card can offer it again.
  if (offered && !state.upload->lastError)
    violate("the screen shows the upload of recording " + state.upload->manifestID.substr(0, 8) +
            " without its failure, though it failed");
  if (runs || (offered && !underWay)) return;
  violate("the screen shows the upload of recording " + state.upload->manifestID.substr(0, 8) +
          " (phase " + phaseName(state.phase) + ") while no upload of it runs");
}

void Walk::drain() {
  draining_ = true;
  AppDelegate& d = delegate();
  for (int round = 0; round < 80 && violation_.empty(); ++round) {
    beforeEvent();
    if (avfaudio::AVCaptureDevice::pendingAccessRequests() > 0) {
      note("drain: microphone allowed");
      avfaudio::AVCaptureDevice::answerPendingAccessRequests(true);
    } else if (mainWindowCommits()) {
      // A document of the main window's committed first.
    } else if (pageCanReport()) {
      note("drain: page reports it records");
      pageReports();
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
  if (!violation_.empty()) return;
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
    // A refused write leaves the stored state behind; the next launch must settle it.
    if (!recoverable && !spoolFaults_)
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
  static const std::set<std::string> refusals = {"Nothing was recorded", "Recorded, but silent",
                                                 "The recording was cut short"};
  if (refusals.contains(alert.messageText())) reached_.insert(Reach::refusedRecording);
  note("alert \"" + alert.messageText() + "\"");
}

// Counts the guarded states a quit's answer reached: what records when it is given.
void Walk::noteAnswer(const appkit::NSAlert& alert, const std::string& title) {
  AppDelegate& d = delegate();
  const bool recording = d.capture() || page_.recording;
  if (recording && isUploadsQuestion(alert) && title == "Quit Anyway")
    reached_.insert(Reach::quitAnywayBesideRecording);
  if (title == "Stop and Quit" && d.capture() && d.capture()->isPaused())
    reached_.insert(Reach::quitStopsPaused);
  if (recording && isQuitNotice(alert)) reached_.insert(Reach::recordingUnderQuitNotice);
}

// The innermost alert is one of the quit's that ask nothing about recording.
bool Walk::quitWaitsOnAlert() const {
  return !alerts_.empty() && (isUploadsQuestion(*alerts_.back()) || isQuitNotice(*alerts_.back()));
}

bool Walk::alertWaiting() {
  if (session->travelling() > 0 && violation_.empty()) {
    // An answer released to the loopback service is on its way back: a minute's patience, as
    // settle() has.
    const auto now = std::chrono::steady_clock::now();
    if (!travellingSince_) travellingSince_ = now;
    if (now - *travellingSince_ < test::kEventPatience) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return true;
    }
    violate("requests released to the service were still travelling after a minute");
  }
  travellingSince_.reset();
  if (alerts_.empty()) return false;
  if (reportUnderQuit_ && quitWaitsOnAlert() && pageCanReport()) {
    reportUnderQuit_ = false;
    ++depth_;
    note("page: reports it records");
    beforeEvent();
    pageReports();
    afterEvent();
    --depth_;
    return true;
  }
  // A scene's question is answered at once: what it leads to is what the scene is for.
  const bool scripted = scriptedAnswer_ && alerts_.back()->responseForButton(*scriptedAnswer_);
  if (!scripted && !draining_ && violation_.empty() && budget_ > 0 && depth_ < 3 &&
      rng_() % 3 != 0) {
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
  const std::string title = scripted ? *std::exchange(scriptedAnswer_, std::nullopt)
                                     : buttons[rng_() % buttons.size()]->title();
  noteAnswer(alert, title);
  note("answer \"" + title + "\"");
  alert.respond(*alert.responseForButton(title));
  return true;
}

std::string Walk::run(int steps) {
  budget_ = steps;
  if (killDraw_) killAfter_ = static_cast<int>(*killDraw_ % static_cast<std::uint64_t>(steps));
  prelude();
  // Armed once the prelude is over: its recording is named again as it stops and uploads.
  if (killWhenRecordingUnnamed_) witness->refuseSaveNamingRecording(files);
  while (budget_ > 0 && violation_.empty() && !ended_) {
    if (!playOne(false)) break;
  }
  if (!ended_) {
    drain();
    finalCheck();
    if (violation_.empty()) leaveSpool("after every answer came");
  }
  if (violation_.empty()) return {};
  left_.reset();
  return violation_ + "\n" + trace();
}

std::string Walk::trace() const {
  std::ostringstream out;
  out << "events:\n";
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

// ----- the next launch -----

std::optional<std::string> shownCard(const AppDelegate& d) {
  if (!d.uploadRecapPanel() || !d.uploadRecapPanel()->isVisible() || !d.uploadRecapController() ||
      !d.uploadRecapController()->card())
    return std::nullopt;
  return d.uploadRecapController()->card()->id;
}

// The manifest in the file of each id the spool's manifests carry: a stale copy under another
// name is not the capture's own record.
std::vector<CaptureSpoolManifest> ownManifests(const std::filesystem::path& spool) {
  const CaptureSpoolManifestStore store(spool);
  std::vector<CaptureSpoolManifest> own;
  std::set<UUID> ids;
  for (const CaptureSpoolManifest& manifest : store.loadAllManifests()) {
    if (!ids.insert(manifest.manifestId).second) continue;
    try {
      own.push_back(store.load(manifest.manifestId));
    } catch (const std::exception&) {
      // Only a copy under another name holds this id.
    }
  }
  return own;
}

// What the launches after a seed did, over all of them.
struct Relaunches {
  std::set<std::string> offered;  // recordings shown on a card, by name
  std::map<std::string, int> uploadsByObject;
  // The file of each manifest that got a stale copy, as the last launch left it.
  std::map<UUID, CaptureSpoolManifest> latest;
};

// Every recording uploaded once at most, none of a capture that had completed, and never the
// person's own file. Uploads are told apart by their storage objects: two recordings of the walk
// may hold the same bytes (the same tones for as many cycles). The first broken rule, or empty.
std::string countUploads(const test::FakeQuorvaneService& service, const LeftSpool& left,
                         Relaunches& relaunches) {
  const std::string prefix = "/storage/v1/object/audio/";
  for (const test::RecordedRequest& put : service.requests(FakeRoute::putObject)) {
    const std::string object = put.path.substr(put.path.find(prefix) + prefix.size());
    if (put.bodySHA256 == left.foreignDigest) return "uploaded the person's own song.wav";
    if (left.storedObjects.contains(object))
      return "uploaded again the recording of a capture that had completed (object " + object +
             ")";
    if (++relaunches.uploadsByObject[object] > 1)
      return "uploaded one recording twice (object " + object + ")";
  }
  return {};
}

// Whether `now` is an older state of the capture than `before`: an earlier time, a completed
// capture unfinished again, or its recording no longer named.
bool wentBack(const CaptureSpoolManifest& before, const CaptureSpoolManifest& now) {
  return now.updatedAt.timeIntervalSince(before.updatedAt) < 0 ||
         (before.state == State::complete && now.state != State::complete) ||
         (before.audioFilePath && !now.audioFilePath);
}

// What the launch must have left of what the seed left beside its spool: the file of a manifest
// that got a stale copy holds no older state than it did after the run or the launch before
// (`latest`, by id, which this moves on), and the person's file is as it was and named by no
// manifest. The first broken rule, or empty.
std::string keptBeside(const std::filesystem::path& spool, const LeftSpool& left,
                       std::map<UUID, CaptureSpoolManifest>& latest) {
  const CaptureSpoolManifestStore store(spool);
  for (const CaptureSpoolManifest& copied : left.copied) {
    const CaptureSpoolManifest& before = latest.try_emplace(copied.manifestId, copied).first->second;
    const std::string name = shortName(before.manifestId);
    std::optional<CaptureSpoolManifest> now;
    try {
      now = store.load(before.manifestId);
    } catch (const std::exception&) {
      // Gone: then so must be every copy that still says the capture is unfinished, or a later
      // launch takes that copy for the capture.
    }
    if (!now) {
      for (const CaptureSpoolManifest& copy : store.loadAllManifests()) {
        if (copy.manifestId == before.manifestId && !isFinished(copy))
          return "the file of manifest " + name + " (" + std::string(rawValue(before.state)) +
                 " before this launch) is gone, and its stale copy, still " +
                 std::string(rawValue(copy.state)) + ", is left to stand for it";
      }
      continue;
    }
    if (wentBack(before, *now))
      return "the file of manifest " + name + " went back from " +
             std::string(rawValue(before.state)) + (before.audioFilePath ? " with" : " without") +
             " its recording to " + std::string(rawValue(now->state)) +
             (now->audioFilePath ? " with" : " without") + " it, updated " +
             std::to_string(now->updatedAt.timeIntervalSince(before.updatedAt)) +
             " s from before: a stale copy overrode it";
    latest[copied.manifestId] = *now;
  }
  if (!left.foreignDigest) return {};
  const std::filesystem::path song = spool / "song.wav";
  if (!std::filesystem::exists(song) || test::sha256Hex(song) != *left.foreignDigest)
    return "the person's own song.wav was changed or removed";
  if (namedRecordings(store.loadAllManifests()).contains("song.wav"))
    return "a manifest adopted the person's own song.wav as a recording";
  return {};
}

// The card and the capture state speak of one upload (Walk::check): the state names its file.
std::optional<std::string> recordingOnCard(const AppDelegate& d) {
  const std::optional<MacCaptureState::Upload>& upload = d.captureState().upload;
  if (!upload || !upload->audioFilePath) return std::nullopt;
  return recordingName(*upload->audioFilePath);
}

// Launches the application over the spool a seed left, later than the run ended, lets the launch
// settle it and plays the card's Retry. Every recording must be offered at launch, and after the
// Retry be complete, or failed beside its file; no recording that a capture needed is removed; no
// recording that held samples is stranded (strandedRecordings). The first broken rule, or empty.
std::string launchOnce(const LeftSpool& left, RecordingsSeen& seen, Relaunches& relaunches,
                       std::set<Reach>& reached) {
  Hardware hw;
  const Hardware::Installation installation{hw};
  const std::filesystem::path spool = left.support / "Quorvane" / "Captures";
  noteRecordingsWithSamples(spool, seen.heldSamples);
  const auto witness = std::make_shared<SpoolWitness>(FileSystem::standard());
  test::CoordinatorHarness next{[&left, &witness](AppDelegate::Dependencies& dependencies) {
    dependencies.applicationSupport = left.support;
    dependencies.blockingRunner = std::make_shared<test::FakeBlockingRunner>();
    dependencies.fileSystem = witness;
  }};
  // A minute after the run ended: the stray's time to go has come, nobody else's.
  next.loop.advance(left.leftAt.timeIntervalSince(next.loop.clock()->now()) + 60);
  next.application.setModalResponder(nullptr);  // every alert takes its safe answer
  next.storeSession();
  next.launch();
  AppDelegate& d = *next.delegate;
  const auto uploadsEnded = [&d] { return d.conditions().uploadsPending == 0; };
  const auto present = [&spool](const CaptureSpoolManifest& manifest) {
    return manifest.audioFilePath &&
           std::filesystem::exists(spool / recordingName(*manifest.audioFilePath));
  };
  const std::optional<std::string> card = shownCard(d);
  for (const CaptureSpoolManifest& manifest : ownManifests(spool)) {
    if (manifest.state == State::failed && present(manifest) && !card)
      return "the next launch kept recording " + shortName(manifest.manifestId) +
             " but offers none on the card";
  }
  if (card) {
    reached.insert(Reach::relaunchOffers);
    if (const std::optional<std::string> shown = recordingOnCard(d))
      relaunches.offered.insert(*shown);
    d.retryUploadCard(*card);
    if (!next.settleUntil(uploadsEnded))
      return "the card's Retry after the next launch never ended its upload";
  }
  for (const CaptureSpoolManifest& manifest : ownManifests(spool)) {
    const std::string name = shortName(manifest.manifestId);
    if (isFinished(manifest)) continue;
    if (manifest.state != State::failed)
      return "after the next launch recording " + name + " is still " +
             std::string(rawValue(manifest.state));
    if (manifest.audioFilePath && !present(manifest))
      return "after the next launch failed recording " + name + " has lost its file";
  }
  for (const std::string& removed : witness->removedWithSamples()) {
    const auto needed = left.needed.find(removed);
    if (needed != left.needed.end())
      return "the next launch removed recording " + removed + ", which " + needed->second +
             " held with samples, before it was offered";
  }
  for (const std::string& broken : {countUploads(next.service, left, relaunches),
                                    keptBeside(spool, left, relaunches.latest),
                                    strandedRecordings(spool, joined(seen, witness->seen()),
                                                       reached)}) {
    if (!broken.empty()) return "after the next launch " + broken;
  }
  seen = joined(std::move(seen), witness->seen());
  return {};
}

// Launches again while a recording that holds samples waits for its card: each launch offers one.
// Every such recording must have been offered by the last of them.
std::string launchAgain(const LeftSpool& left, RecordingsSeen seen, std::set<Reach>& reached) {
  Relaunches relaunches;
  const auto waiting = [&left, &relaunches] {
    return std::ranges::find_if(left.needed, [&relaunches](const auto& needed) {
      return !relaunches.offered.contains(needed.first);
    });
  };
  for (std::size_t launch = 0; launch <= left.needed.size(); ++launch) {
    const std::string failure = launchOnce(left, seen, relaunches, reached);
    if (!failure.empty()) return failure;
    if (waiting() == left.needed.end()) return {};
  }
  return "recording " + waiting()->first + ", which " + waiting()->second +
         " held with samples, was offered on no card in " +
         std::to_string(left.needed.size() + 1) + " launches";
}

// ----- the seeds -----

std::optional<long> environmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  return std::strtol(text, nullptr, 10);
}

constexpr int kChunks = 8;          // one test per chunk, so CTest's shards share the seeds
constexpr int kSeedsPerChunk = 13;  // the fixed set every run checks
constexpr int kStepsPerSeed = 48;

// Plays one seed and the launches after it; the first broken invariant, or empty.
std::string playSeed(std::uint64_t seed, int steps, bool verbose, std::set<Reach>& reached) {
  std::optional<LeftSpool> left;
  RecordingsSeen seen;
  std::string trace;
  std::filesystem::path ran;
  {
    // Within a chunk seeds take the scenes in turn, so every chunk plays each of them, the seed
    // after them the page reporting beside a native recording, and the chunk's last fixed seed
    // (and every kSeedsPerChunk-th after it) a disk that fills under a recording.
    const std::uint64_t round = (seed - 1) / kChunks;
    Scene scene = static_cast<Scene>(round % kScenes);
    if (round == kScenes) scene = Scene::pageBesideNative;
    if (round % kSeedsPerChunk == kSeedsPerChunk - 1) scene = Scene::diskFillsUnderRecording;
    Walk walk(seed, scene, verbose);
    const std::string failure = walk.run(steps);
    reached.insert(walk.reached().begin(), walk.reached().end());
    if (!failure.empty()) return failure;
    left = walk.left();
    seen = walk.recordingsSeen();
    trace = walk.trace();
    ran = walk.support;
  }
  // The folder the manifests name is gone: the launches find nothing of it but the copy.
  std::error_code ignored;
  std::filesystem::remove_all(ran, ignored);
  if (!left) return {};
  const std::string failure = launchAgain(*left, std::move(seen), reached);
  return failure.empty() ? failure : failure + "\n" + trace;
}

// The seeds that reached each guarded state, over the chunks this process ran.
struct ReachTally {
  std::array<int, kReaches> seeds{};
  int fixedChunks = 0;  // chunks of the fixed set at the fixed number of steps
};

ReachTally& reachTally() {
  static ReachTally tally;
  return tally;
}

// After the last chunk: prints the tally and, when this process ran its whole share of the fixed
// set (CTest hands each shard every chunk whose number leaves its index), asserts that it reached
// every guarded state.
class ReachCheck final : public ::testing::Environment {
 public:
  void TearDown() override {
    const ReachTally& tally = reachTally();
    const long shards = environmentNumber("GTEST_TOTAL_SHARDS").value_or(1);
    const long shard = environmentNumber("GTEST_SHARD_INDEX").value_or(0);
    int share = 0;
    for (int chunk = 0; chunk < kChunks; ++chunk) share += chunk % shards == shard ? 1 : 0;
    std::printf("seeds that reached each guarded state:\n");
    for (std::size_t i = 0; i < kReaches; ++i) {
      const Reach reach = static_cast<Reach>(i);
      std::printf("  %4d  %s\n", tally.seeds[i], reachName(reach));
      if (tally.fixedChunks == share && tally.seeds[i] == 0)
        ADD_FAILURE() << "no seed of the fixed set reaches: " << reachName(reach);
    }
  }
};

[[maybe_unused]] ::testing::Environment* const kReachCheck =
    ::testing::AddGlobalTestEnvironment(new ReachCheck);

class CoordinatorInterleaving : public ::testing::TestWithParam<int> {};

TEST_P(CoordinatorInterleaving, KeepsItsInvariantsAfterEveryStep) {
  const int chunk = GetParam();
  const int steps =
      static_cast<int>(environmentNumber("QUORVANE_INTERLEAVING_STEPS").value_or(kStepsPerSeed));
  if (const std::optional<long> replay = environmentNumber("QUORVANE_INTERLEAVING_SEED")) {
    if (chunk != 0) GTEST_SKIP() << "replaying seed " << *replay;
    std::set<Reach> reached;
    const std::string failure = playSeed(static_cast<std::uint64_t>(*replay), steps, true, reached);
    EXPECT_TRUE(failure.empty()) << "seed " << *replay << ": " << failure;
    for (const Reach reach : reached) ++reachTally().seeds[static_cast<std::size_t>(reach)];
    return;
  }
  const std::optional<long> chosen = environmentNumber("QUORVANE_INTERLEAVING_SEEDS");
  const long seeds = chosen.value_or(kChunks * kSeedsPerChunk);
  for (long seed = 1 + chunk; seed <= seeds; seed += kChunks) {
    std::set<Reach> reached;
    const std::string failure = playSeed(static_cast<std::uint64_t>(seed), steps, false, reached);
    EXPECT_TRUE(failure.empty()) << "seed " << seed
                                 << " (replay: QUORVANE_INTERLEAVING_SEED=" << seed
                                 << "): " << failure;
    for (const Reach reach : reached) ++reachTally().seeds[static_cast<std::size_t>(reach)];
  }
  if (!chosen && steps == kStepsPerSeed) ++reachTally().fixedChunks;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CoordinatorInterleaving, ::testing::Range(0, kChunks));

}  // namespace
}  // namespace quorvane
