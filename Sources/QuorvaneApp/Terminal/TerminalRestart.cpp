#include "QuorvaneApp/Terminal/TerminalRestart.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UniqueFd.hpp"

namespace quorvane {
namespace {

constexpr const char* kEarlierInputVariable = "QUORVANE_TERMINAL_INPUT";

// What a memory file holding the hand-over is sealed with: nothing changes it after it was written,
// and a descriptor without these seals is not one. A kernel may add seals of its own (against
// execution), so a hand-over holds at least these.
constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// A sealed memory file holding `text`, read from its start; it stays open across exec. Answers
// why not on failure.
std::pair<UniqueFd, std::string> handOver(const std::string& text) {
  UniqueFd file(::memfd_create("quorvane-terminal-input", MFD_ALLOW_SEALING));
  if (!file.valid()) return {UniqueFd(), std::strerror(errno)};
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t wrote = ::write(file.get(), text.data() + written, text.size() - written);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return {UniqueFd(), std::strerror(errno)};
    written += static_cast<std::size_t>(wrote);
  }
  if (::fcntl(file.get(), F_ADD_SEALS, kSeals) != 0 || ::lseek(file.get(), 0, SEEK_SET) != 0) {
    return {UniqueFd(), std::strerror(errno)};
  }
  return {std::move(file), std::string()};
}

}  // namespace

std::string TerminalRestart::replaceProcess(const TerminalWorkspace::Relaunch& relaunch,
                                            const std::string& unread) {
  // Nothing this instance opened may leak into the next one, but the hand-over made below.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  UniqueFd input;
  if (!unread.empty()) {
    auto [file, failure] = handOver(unread);
    if (!file.valid()) return "the input could not be handed over: " + failure;
    input = std::move(file);
    ::setenv(kInputDescriptorVariable, std::to_string(input.get()).c_str(), 1);
  }
  std::vector<std::string> arguments{relaunch.path.string()};
  arguments.insert(arguments.end(), relaunch.arguments.begin(), relaunch.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  const std::string failure = std::strerror(errno);
  ::unsetenv(kInputDescriptorVariable);
  return failure;
}

std::string TerminalRestart::takeCarriedInput() {
  // An instance of an earlier build hands its input over in the environment itself: taken, and
  // taken out, as it may hold a pasted callback's tokens.
  if (const char* carried = std::getenv(kEarlierInputVariable)) {
    std::string text = carried;
    ::unsetenv(kEarlierInputVariable);
    return text;
  }
  const char* variable = std::getenv(kInputDescriptorVariable);
  if (!variable) return {};
  const std::string number = variable;
  ::unsetenv(kInputDescriptorVariable);
  int descriptor = -1;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), descriptor);
  // Only the sealed memory file a restart made is read: a stray variable naming the terminal, or a
  // pipe that never ends, must not be taken for it.
  const bool named = error == std::errc() && end == number.data() + number.size() &&
                     descriptor > STDERR_FILENO;
  const int seals = named ? ::fcntl(descriptor, F_GET_SEALS) : -1;
  if (seals < 0 || (seals & kSeals) != kSeals) {
    Log::write("the input of the instance before was not handed over: no such memory file (" +
               number + ")");
    return {};
  }
  const UniqueFd file(descriptor);
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Log::write(std::string("the input of the instance before could not be read whole: ") +
                 std::strerror(errno));
    }
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace quorvane
