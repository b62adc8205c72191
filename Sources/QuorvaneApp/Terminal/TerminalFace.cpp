#include "QuorvaneApp/Terminal/TerminalFace.hpp"

#include <vector>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSOpenPanel.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {
namespace {

using appkit::NSMenu;
using appkit::NSMenuItem;

// The first item titled `title` in the menu or its submenus.
std::shared_ptr<NSMenuItem> findItem(const NSMenu& menu, std::string_view title) {
  for (const auto& item : menu.items()) {
    if (item->title() == title && !item->hasSubmenu()) return item;
    if (item->submenu()) {
      if (auto found = findItem(*item->submenu(), title)) return found;
    }
  }
  return nullptr;
}

std::pair<std::string_view, std::string_view> splitCommand(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

}  // namespace

std::shared_ptr<TerminalFace> TerminalFace::create(
    MainLoop& loop, std::shared_ptr<Clock> clock, appkit::NSApplication& application,
    std::shared_ptr<authservices::WebAuthenticationBroker> broker, int input, std::ostream& out) {
  auto face = std::make_shared<TerminalFace>(PrivateTag{}, loop, std::move(clock), application,
                                             std::move(broker), out);
  face->start(input);
  return face;
}

TerminalFace::TerminalFace(PrivateTag, MainLoop& loop, std::shared_ptr<Clock> clock,
                           appkit::NSApplication& application,
                           std::shared_ptr<authservices::WebAuthenticationBroker> broker,
                           std::ostream& out)
    : loop_(loop),
      clock_(std::move(clock)),
      application_(application),
      broker_(std::move(broker)),
      out_(out) {}

void TerminalFace::start(int input) {
  const std::weak_ptr<TerminalFace> weak = weak_from_this();
  reader_ = std::make_unique<TerminalLineReader>(
      loop_, input,
      [weak](std::string line) {
        if (auto self = weak.lock()) self->handle(line);
      },
      [weak] {
        if (auto self = weak.lock()) self->inputEnded();
      });
  reader_->start();
  out_ << "commands: click <title>, page <json>, answer <button>, callback <url>, quit\n";
  refresh_ = std::make_unique<RepeatingTimer>(loop_, clock_, kRefreshSeconds, [weak] {
    if (auto self = weak.lock()) self->printChanges();
  });
}

void TerminalFace::handle(std::string_view line) {
  const auto [command, argument] = splitCommand(line);
  out_ << "> " << line << "\n";
  if (command == "click") return click(argument);
  if (command == "answer") return answer(argument);
  if (command == "quit") return quit();
  if (command == "callback") {
    const std::optional<URL> url = URL::fromString(argument);
    if (!url || !broker_->handleCallbackURL(*url)) out_ << "no sign-in waits for that callback\n";
    return;
  }
  if (command == "page") {
    // Seam (main web window): post the message from the main window's page to the bridge.
    out_ << "the main window has no page yet\n";
    return;
  }
  if (!command.empty()) out_ << "unknown command \"" << command << "\"\n";
}

void TerminalFace::click(std::string_view title) {
  printChanges();
  for (const auto& item : appkit::NSStatusBar::system().statusItems()) {
    if (!item->menu()) continue;
    if (const auto found = findItem(*item->menu(), title)) {
      item->menu()->simulateOpen();
      found->performAction();
      return;
    }
  }
  if (const auto& menu = application_.mainMenu()) {
    if (const auto found = findItem(*menu, title)) {
      found->performAction();
      return;
    }
  }
  out_ << "no menu item \"" << title << "\"\n";
}

void TerminalFace::answer(std::string_view button) {
  const auto alert = alert_.lock();
  const std::optional<appkit::NSModalResponse> response =
      alert ? alert->responseForButton(button) : std::nullopt;
  if (!response) {
    out_ << (alert ? "the alert has no button \"" + std::string(button) + "\"\n"
                   : std::string("no alert is up\n"));
    return;
  }
  alert_.reset();
  alert->respond(*response);
}

void TerminalFace::inputEnded() {
  // No one is left to answer: an alert up now, or later, gets its safe answer, so nothing
  // destructive happens unasked.
  inputEnded_ = true;
  if (const auto alert = alert_.lock()) alert->respond(alert->safeResponse());
  quit();
}

void TerminalFace::quit() {
  if (application_.isTerminating()) return;
  printChanges();
  application_.terminate();
}

void TerminalFace::printChanges() {
  std::map<std::string, std::string> now;
  int index = 0;
  for (const auto& item : appkit::NSStatusBar::system().statusItems()) {
    if (item->isVisible()) now["status item " + std::to_string(++index)] = item->dump();
  }
  for (const auto& window : application_.windows()) {
    if (window->isVisible()) now["window \"" + window->title() + "\""] = window->dump();
  }
  for (const auto& [surface, text] : now) {
    const auto last = printed_.find(surface);
    if (last == printed_.end() || last->second != text) print(surface, text);
  }
  for (const auto& [surface, text] : printed_) {
    if (!now.contains(surface)) out_ << "── " << surface << " closed\n";
  }
  printed_ = std::move(now);
  out_.flush();
}

void TerminalFace::print(const std::string& heading, const std::string& text) {
  out_ << "── " << heading << "\n" << text;
  if (!text.empty() && text.back() != '\n') out_ << "\n";
}

void TerminalFace::present(appkit::NSAlert& alert) {
  print("alert", alert.dump());
  out_ << "answer with: answer <button>\n";
  out_.flush();
  alert_ = alert.shared_from_this();
  if (inputEnded_) alert.respond(alert.safeResponse());
}

void TerminalFace::present(appkit::NSOpenPanel& panel) {
  out_ << "── open panel: cancelled (no files can be chosen here)\n";
  panel.respond(appkit::NSModalResponseCancel);
}

}  // namespace quorvane
