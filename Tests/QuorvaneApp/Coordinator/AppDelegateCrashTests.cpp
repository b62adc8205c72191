// The application itself, as a separate process driven through its terminal, killed without warning
// while it records: what was recorded is on disk, described by its manifest, and found by the
// recovery scan. The process is the built application (a copy beside an Info.plist that names a
// loopback service of this test), never a fork of the sanitized test binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "DevServer/DevelopmentData.hpp"
#include "FakeService/FakeQuorvaneService.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "Support/TestEnvironment.hpp"

extern char** environ;

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

// Frames in the data chunk of a 16-bit PCM WAV file, as a reader finds them.
std::int64_t wavFrames(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return -1;
  }
  const auto le32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  int channels = 0;
  int bits = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = le32(at + 4);
    if (id == "fmt ") {
      channels = static_cast<unsigned char>(bytes[at + 10]);
      bits = static_cast<unsigned char>(bytes[at + 22]);
    } else if (id == "data" && channels > 0 && bits > 0) {
      const std::size_t present = std::min<std::size_t>(size, bytes.size() - at - 8);
      return static_cast<std::int64_t>(present / (channels * bits / 8));
    }
    at += 8 + size + (size % 2);
  }
  return -1;
}

// The application as a child process with its own home, its stdin a pipe the test writes commands
// into and its output a file.
class ApplicationProcess {
 public:
  ApplicationProcess(const std::filesystem::path& executable, const std::filesystem::path& home) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    input_ = fds[1];
    output_ = home / "terminal.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> variables;
    for (char** each = environ; *each; ++each) {
      const std::string_view entry(*each);
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_")) continue;
      variables.emplace_back(entry);
    }
    for (const char* name : {"DATA", "CONFIG", "STATE", "CACHE"}) {
      const std::string folder = std::string(name) == "DATA"     ? ".local/share"
                                 : std::string(name) == "CONFIG" ? ".config"
                                 : std::string(name) == "STATE"  ? ".local/state"
                                                                 : ".cache";
      variables.push_back("XDG_" + std::string(name) + "_HOME=" + (home / folder).string());
    }
    variables.push_back("HOME=" + home.string());
    variables.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string path = executable.string();
    char* argv[] = {path.data(), nullptr};
    const int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (spawned != 0) throw std::runtime_error("the application could not be started");
  }

  ~ApplicationProcess() {
    if (pid_ > 0) kill();
    close(input_);
  }

  void command(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // SIGKILL: no handler, no destructor, no flush runs.
  int kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

  std::string output() const {
    std::ifstream in(output_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  std::filesystem::path output_;
};

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(CaptureCrash, AKilledApplicationLeavesARecordingTheRecoveryScanLists) {
  const std::filesystem::path built = std::filesystem::path(QUORVANE_ARTIFACTS_DIR).parent_path() /
                                      "Sources" / "QuorvaneApp" / "Quorvane";
  if (!std::filesystem::exists(built)) GTEST_SKIP() << "the application is not built: " << built;

  test::FakeQuorvaneService service;
  test::DevelopmentData::install(service, Date::now());
  const test::FakeQuorvaneService::Options options;
  // The bundle is the executable's folder: a copy of the application beside its own Info.plist.
  const std::filesystem::path bundle = test::makeTemporaryDirectory("bundle");
  std::filesystem::copy_file(built, bundle / "Quorvane");
  std::ofstream(bundle / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      << "<key>CFBundleShortVersionString</key><string>1.0.0</string>"
      << "<key>QRVWebURL</key><string>" << service.webURL().absoluteString()
      << "</string><key>QRVSupabaseURL</key><string>" << service.backendURL().absoluteString()
      << "</string><key>QRVSupabaseAnonKey</key><string>" << options.anonKey
      << "</string><key>QRVCallbackScheme</key><string>" << options.callbackScheme
      << "</string></dict></plist>";
  const std::filesystem::path home = test::makeTemporaryDirectory("home");
  const std::filesystem::path spool = home / ".local/share/Quorvane/Captures";
  const CaptureSpoolManifestStore store(spool);

  ApplicationProcess app(bundle / "Quorvane", home);
  ASSERT_TRUE(waitFor([&] { return app.output().find("commands:") != std::string::npos; },
                      std::chrono::seconds(60)))
      << app.output();
  app.command("click Sign in\u2026");
  // Signed in: the status item reads idle, with or without a next meeting after it.
  ASSERT_TRUE(waitFor([&] { return app.output().find("label=\"Idle.") != std::string::npos; },
                      std::chrono::seconds(30)))
      << app.output();
  // The page asks to record once the main window shows the web application; a request that
  // arrives before it is dropped, so it is asked again until a recording runs.
  std::optional<CaptureSpoolManifest> recording;
  const auto isRecording = [&] {
    for (const CaptureSpoolManifest& manifest : store.loadAllManifests()) {
      if (manifest.state == State::recording && manifest.audioFilePath) recording = manifest;
    }
    return recording.has_value();
  };
  for (int attempt = 0; attempt < 10 && !recording; ++attempt) {
    app.command(R"(page {"kind":"startCapture"})");
    waitFor(isRecording, std::chrono::seconds(3));
  }
  ASSERT_TRUE(recording) << app.output();
  // Recorded audio reaches the file: the writer makes it durable about once a second.
  ASSERT_TRUE(waitFor([&] { return wavFrames(*recording->audioFilePath) > 16000; },
                      std::chrono::seconds(30)))
      << app.output();

  const int status = app.kill();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const CaptureSpoolManifest left = store.load(recording->manifestId);
  EXPECT_EQ(left.state, State::recording);
  EXPECT_GT(wavFrames(*left.audioFilePath), 0);
  const std::vector<CaptureSpoolManifest> scanned = store.recoveryReport().manifests();
  ASSERT_EQ(scanned.size(), 1U);
  EXPECT_EQ(scanned[0].manifestId, recording->manifestId);
  EXPECT_EQ(scanned[0].audioFilePath, left.audioFilePath);
  EXPECT_TRUE(store.recoveryReport().recoverableOrphanAudio().empty());
}

}  // namespace
}  // namespace quorvane
