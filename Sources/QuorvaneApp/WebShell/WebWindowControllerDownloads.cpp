// The web window as the delegate of its downloads: files go to the Downloads folder without asking,
// under a name that never replaces an existing file, and the finished file is revealed.
#include "QuorvaneApp/WebShell/WebWindowController.hpp"

#include <algorithm>
#include <system_error>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane {
namespace {

constexpr int kLastCandidate = 999;

std::filesystem::path downloadsFolder() {
  std::error_code error;
  const std::filesystem::path downloads = FileSystem::downloadsDirectory();
  return std::filesystem::is_directory(downloads, error) ? downloads : FileSystem::homeDirectory();
}

// The last path component of the page's name; nothing hidden and nothing above the folder.
std::string safeName(const std::string& suggested) {
  const auto slash = suggested.find_last_of('/');
  std::string name = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
  return name.empty() || name.front() == '.' ? "download" : name;
}

}  // namespace

void WebWindowController::decideDestination(webkit::WKDownload& download,
                                            const webkit::WKURLResponse&,
                                            const std::string& suggestedFilename,
                                            Destination completionHandler) {
  const std::filesystem::path folder = downloadsFolder();
  // A destination already handed to a running download counts as taken: its file may not exist
  // yet, and two downloads of one name must not share it.
  const auto taken = [this](const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) return true;
    return std::any_of(downloadDestinations_.begin(), downloadDestinations_.end(),
                       [&path](const auto& entry) { return entry.second == path; });
  };
  const std::string name = safeName(suggestedFilename);
  std::filesystem::path destination = folder / name;
  if (taken(destination)) {
    const auto dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (int n = 2; n <= kLastCandidate; ++n) {
      destination =
          folder / (stem + " " + std::to_string(n) + (extension.empty() ? "" : "." + extension));
      if (!taken(destination)) break;
    }
    // When even the last candidate is taken it is answered all the same: the download creates
    // its file exclusively, so it fails with the usual report instead of replacing a file.
  }
  downloadDestinations_[&download] = destination;
  completionHandler(destination);
}

void WebWindowController::downloadDidFinish(webkit::WKDownload& download) {
  const auto entry = downloadDestinations_.find(&download);
  if (entry == downloadDestinations_.end()) return;
  const std::filesystem::path file = entry->second;
  downloadDestinations_.erase(entry);
  appkit::NSWorkspace::shared()->activateFileViewerSelecting({file});
}

void WebWindowController::downloadDidFail(webkit::WKDownload& download, const NSError& error,
                                          const std::optional<std::vector<std::uint8_t>>&) {
  downloadDestinations_.erase(&download);
  Log::write("download failed: " + error.localizedDescription);
  reportDownloadFailure(error.localizedDescription);
}

void WebWindowController::reportDownloadFailure(const std::string& description) {
  auto alert = appkit::NSAlert::create();
  alert->setMessageText("Could not save the download");
  alert->setInformativeText(description);
  alert->setAlertStyle(appkit::NSAlertStyle::warning);
  alert->addButton("OK");
  alert->setSafeButtonTitle("OK");
  present(alert, [](appkit::NSModalResponse) {});
}

}  // namespace quorvane
