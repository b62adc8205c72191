#include "QuorvaneApp/Terminal/TerminalFace.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSOpenPanel.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/JSONValue.hpp"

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

// What a load of the main window asked for, as a person reads it.
std::string loadText(const webkit::WKLoad& load) {
  using Kind = webkit::WKLoad::Kind;
  switch (load.kind) {
    case Kind::request:
      return load.request ? load.request->url.absoluteString() : std::string("(no address)");
    case Kind::html:
      return "a page of its own (" + std::to_string(load.html.size()) + " bytes of HTML)";
    case Kind::reload:
      return "again (reload)";
    case Kind::back:
      return "the previous page (back)";
    case Kind::forward:
      return "the next page (forward)";
  }
  return "?";
}

// The page event a script dispatches, with its detail; nothing for other scripts (they may carry
// the session's tokens) and for the level and audio streams, which would drown everything else.
std::optional<std::string> pageEventText(const webkit::WKIssuedScript& script) {
  constexpr std::string_view prefix = "'quorvane:";
  const std::size_t start = script.source.find(prefix);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t end = script.source.find('\'', start + 1);
  if (end == std::string::npos) return std::nullopt;
  const std::string name = script.source.substr(start + 1, end - start - 1);
  if (name == "quorvane:level" || name == "quorvane:audio") return std::nullopt;
  if (script.kind == webkit::WKIssuedScript::Kind::callAsync) {
    return name + " " + JSONValue(script.arguments).toJSON();
  }
  const std::size_t detail = script.source.find("{detail:", end);
  if (detail == std::string::npos) return name;
  // The evaluated form ends the detail with "}))".
  const std::size_t close = script.source.rfind("}))");
  if (close == std::string::npos || close <= detail) return name;
  return name + " " + script.source.substr(detail + 8, close - detail - 8);
}

// The first button titled `title` in the view or below it.
std::shared_ptr<appkit::NSButton> findButton(const std::shared_ptr<appkit::NSView>& view,
                                             std::string_view title) {
  if (!view) return nullptr;
  if (auto button = std::dynamic_pointer_cast<appkit::NSButton>(view)) {
    if (button->title() == title) return button;
  }
  for (const auto& subview : view->subviews()) {
    if (auto found = findButton(subview, title)) return found;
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
    std::shared_ptr<authservices::WebAuthenticationBroker> broker, MainPage mainPage, int input,
    std::ostream& out) {
  auto face = std::make_shared<TerminalFace>(PrivateTag{}, loop, std::move(clock), application,
                                             std::move(broker), std::move(mainPage), out);
  face->start(input);
  return face;
}

TerminalFace::TerminalFace(PrivateTag, MainLoop& loop, std::shared_ptr<Clock> clock,
                           appkit::NSApplication& application,
                           std::shared_ptr<authservices::WebAuthenticationBroker> broker,
                           MainPage mainPage, std::ostream& out)
    : loop_(loop),
      clock_(std::move(clock)),
      application_(application),
      broker_(std::move(broker)),
      mainPage_(std::move(mainPage)),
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
  out_ << "commands: click <title>, press <title>, wait <text>, page <json>, answer <button>, "
          "callback <url>, quit\n";
  refresh_ = std::make_unique<RepeatingTimer>(loop_, clock_, kRefreshSeconds, [weak] {
    if (auto self = weak.lock()) self->printChanges();
  });
}

void TerminalFace::handle(std::string_view line) {
  if (waitingFor_) {
    heldLines_.emplace_back(line);
    return;
  }
  const auto [command, argument] = splitCommand(line);
  out_ << "> " << line << "\n";
  if (command == "click") return click(argument);
  if (command == "press") return press(argument);
  if (command == "wait") return startWaiting(argument);
  if (command == "answer") return answer(argument);
  if (command == "quit") return quit();
  if (command == "callback") {
    const std::optional<URL> url = URL::fromString(argument);
    if (!url || !broker_->handleCallbackURL(*url)) out_ << "no sign-in waits for that callback\n";
    return;
  }
  if (command == "page") return postFromPage(argument);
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

void TerminalFace::press(std::string_view title) {
  printChanges();
  for (const auto& window : application_.windows()) {
    if (!window->isVisible()) continue;
    if (const auto button = findButton(window->contentView(), title)) {
      if (!button->performClick()) out_ << "the button \"" << title << "\" is disabled\n";
      return;
    }
  }
  out_ << "no button \"" << title << "\" in a visible window\n";
}

void TerminalFace::startWaiting(std::string_view text) {
  waitingFor_ = std::string(text);
  waitDeadline_ = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long long>(kWaitSeconds * 1000));
  // What shows already counts.
  seenWhileWaiting_.clear();
  for (const auto& [surface, shown] : printed_) seenWhileWaiting_ += shown;
  checkWait();
}

void TerminalFace::checkWait() {
  if (!waitingFor_) return;
  if (seenWhileWaiting_.find(*waitingFor_) == std::string::npos) {
    if (std::chrono::steady_clock::now() < waitDeadline_) return;
    out_ << "gave up waiting for \"" << *waitingFor_ << "\"\n";
  }
  waitingFor_.reset();
  seenWhileWaiting_.clear();
  // The held commands run in order; one of them may start another wait.
  while (!heldLines_.empty() && !waitingFor_) {
    const std::string line = std::move(heldLines_.front());
    heldLines_.pop_front();
    handle(line);
  }
  if (!waitingFor_ && inputEndHeld_) {
    inputEndHeld_ = false;
    inputEnded();
  }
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

void TerminalFace::postFromPage(std::string_view json) {
  const std::optional<JSONValue> body = JSONValue::fromJSON(json);
  if (!body) {
    out_ << "not JSON; try page {\"kind\":\"ready\"}\n";
    return;
  }
  followPage();
  const std::shared_ptr<webkit::WKWebView> web = mainPage_ ? mainPage_() : nullptr;
  if (!web || !web->url()) {
    out_ << "the main window shows no page\n";
    return;
  }
  web->postMessageFromPage(std::string(kPageChannel), *body,
                           webkit::WKFrameInfo{.isMainFrame = true, .requestURL = web->url()});
}

void TerminalFace::followPage() {
  const std::shared_ptr<webkit::WKWebView> web = mainPage_ ? mainPage_() : nullptr;
  if (web != page_.lock()) {
    page_ = web;
    pageLoadsPrinted_ = 0;
    pageScriptsPrinted_ = 0;
    lastStateEvent_.clear();
  }
  if (!web) return;
  if (web->isLoading()) web->commitNavigation();
  const std::vector<webkit::WKLoad>& loads = web->loads();
  for (; pageLoadsPrinted_ < loads.size(); ++pageLoadsPrinted_) {
    const std::string line = "── main window loads " + loadText(loads[pageLoadsPrinted_]) + "\n";
    out_ << line;
    if (waitingFor_) seenWhileWaiting_ += line;
  }
  // Counted over every script the page was sent: the web view keeps only the newest, and any
  // that left its record before this turn are passed over.
  const auto& scripts = web->issuedScripts();
  const std::uint64_t firstKept = web->issuedScriptCount() - scripts.size();
  pageScriptsPrinted_ = std::max(pageScriptsPrinted_, firstKept);
  for (; pageScriptsPrinted_ < web->issuedScriptCount(); ++pageScriptsPrinted_) {
    const auto text = pageEventText(scripts[pageScriptsPrinted_ - firstKept]);
    if (!text) continue;
    if (waitingFor_) seenWhileWaiting_ += *text + "\n";
    // While recording every level tick renders and republishes the same state: a snapshot is
    // printed only when it says something new.
    if (text->starts_with("quorvane:state ")) {
      if (*text == lastStateEvent_) continue;
      lastStateEvent_ = *text;
    }
    out_ << "── page event " << *text << "\n";
  }
}

void TerminalFace::inputEnded() {
  if (waitingFor_) {
    inputEndHeld_ = true;
    return;
  }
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
  followPage();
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
  checkWait();
}

void TerminalFace::print(const std::string& heading, const std::string& text) {
  if (waitingFor_) seenWhileWaiting_ += heading + "\n" + text;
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
