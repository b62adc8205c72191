#include "QuorvaneApp/Terminal/TerminalFace.hpp"

#include <optional>
#include <vector>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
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
  }
  if (!web) return;
  if (web->isLoading()) web->commitNavigation();
  const std::vector<webkit::WKLoad>& loads = web->loads();
  for (; pageLoadsPrinted_ < loads.size(); ++pageLoadsPrinted_) {
    out_ << "── main window loads " << loadText(loads[pageLoadsPrinted_]) << "\n";
  }
  const std::vector<webkit::WKIssuedScript>& scripts = web->issuedScripts();
  for (; pageScriptsPrinted_ < scripts.size(); ++pageScriptsPrinted_) {
    if (const auto text = pageEventText(scripts[pageScriptsPrinted_])) {
      out_ << "── page event " << *text << "\n";
    }
  }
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
