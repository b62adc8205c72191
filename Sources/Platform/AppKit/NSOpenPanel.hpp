// The open panel: what may be chosen (files, directories, several), and the chosen URLs. Like an
// alert it runs modally on the main loop or as a sheet, answered by the application's modal
// responder (which sets the URLs and answers OK) or, when no one can be asked, cancelled. Held by
// `std::shared_ptr`; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/ModalAnswer.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/URL.hpp"

namespace quorvane::appkit {

class NSOpenPanel : public std::enable_shared_from_this<NSOpenPanel> {
 public:
  using Completion = std::function<void(NSModalResponse)>;

  static std::shared_ptr<NSOpenPanel> create();

  bool canChooseFiles() const { return canChooseFiles_; }
  void setCanChooseFiles(bool value) { canChooseFiles_ = value; }
  bool canChooseDirectories() const { return canChooseDirectories_; }
  void setCanChooseDirectories(bool value) { canChooseDirectories_ = value; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool value) { allowsMultipleSelection_ = value; }
  bool resolvesAliases() const { return resolvesAliases_; }
  void setResolvesAliases(bool value) { resolvesAliases_ = value; }
  // The chosen files; set by the responder before it answers OK.
  const std::vector<URL>& urls() const { return urls_; }
  void setURLs(std::vector<URL> urls) { urls_ = std::move(urls); }

  NSModalResponse runModal();
  void beginSheetModal(const std::shared_ptr<NSWindow>& window, Completion completion);
  void respond(NSModalResponse response);
  bool isAnswered() const { return answer_.value().has_value(); }
  std::shared_ptr<NSWindow> sheetParent() const { return sheetParent_.lock(); }

 private:
  NSOpenPanel() = default;

  bool canChooseFiles_ = true;
  bool canChooseDirectories_ = false;
  bool allowsMultipleSelection_ = false;
  bool resolvesAliases_ = true;
  std::vector<URL> urls_;
  ModalAnswer answer_;
  std::weak_ptr<NSWindow> sheetParent_;
};

}  // namespace quorvane::appkit
