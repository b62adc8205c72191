#include "QuorvaneApp/Terminal/TerminalFace.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSOpenPanel.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/NSTitlebarAccessoryViewController.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/JSONValue.hpp"
#include "Platform/Foundation/Text.hpp"

namespace quorvane {
namespace {

using appkit::NSMenu;
using appkit::NSMenuItem;

constexpr std::size_t kPrintedKeptBytes = 64 * 1024;
// What every page event's name begins with, in the script that dispatches it.
constexpr std::string_view kPageEventPrefix = "'quorvane:";

// A title as typed: three full stops stand for the ellipsis a keyboard does not offer.
std::string typedTitle(std::string_view title) {
  std::string text(title);
  for (std::size_t at = text.find("..."); at != std::string::npos; at = text.find("...", at)) {
    text.replace(at, 3, "\u2026");
  }
  return text;
}

bool titlesMatch(std::string_view shown, std::string_view typed) {
  return shown == typed || typedTitle(shown) == typedTitle(typed);
}

// The first item titled `title` in the menu or its submenus.
std::shared_ptr<NSMenuItem> findItem(const NSMenu& menu, std::string_view title) {
  for (const auto& item : menu.items()) {
    if (titlesMatch(item->title(), title) && !item->hasSubmenu()) return item;
    if (item->submenu()) {
      if (auto found = findItem(*item->submenu(), title)) return found;
    }
  }
  return nullptr;
}

// What a load asked for, as a person reads it.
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

// The page event a script dispatches, with its detail; nothing for the level and audio streams,
// which would drown everything else.
std::optional<std::string> pageEventText(const webkit::WKIssuedScript& script) {
  const std::size_t start = script.source.find(kPageEventPrefix);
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

// The first button in the view or below it with that title or, for a button showing only an
// icon, that accessibility label.
std::shared_ptr<appkit::NSButton> findButton(const std::shared_ptr<appkit::NSView>& view,
                                             std::string_view title) {
  if (!view) return nullptr;
  if (auto button = std::dynamic_pointer_cast<appkit::NSButton>(view)) {
    const std::string& name =
        button->title().empty() ? button->accessibilityLabel() : button->title();
    if (!name.empty() && titlesMatch(name, title)) return button;
  }
  for (const auto& subview : view->subviews()) {
    if (auto found = findButton(subview, title)) return found;
  }
  return nullptr;
}

template <class View>
void collectViews(const std::shared_ptr<appkit::NSView>& view,
                  std::vector<std::shared_ptr<View>>& found) {
  if (!view) return;
  if (auto match = std::dynamic_pointer_cast<View>(view)) found.push_back(match);
  for (const auto& subview : view->subviews()) collectViews(subview, found);
}

std::shared_ptr<appkit::NSTextField> firstEditableField(
    const std::shared_ptr<appkit::NSView>& view) {
  std::vector<std::shared_ptr<appkit::NSTextField>> fields;
  collectViews(view, fields);
  for (const auto& field : fields) {
    if (field->isEditable() && !field->isHiddenOrHasHiddenAncestor()) return field;
  }
  return nullptr;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// A line with its numbers taken out: what stays when only a clock or a count changes.
std::string withoutDigits(std::string_view line) {
  std::string kept;
  std::ranges::copy_if(line, std::back_inserter(kept), [](char c) { return c < '0' || c > '9'; });
  return kept;
}

// The lines of `now` that differ from `before`, when only numbers changed in them (a recording's
// clock, the minutes to the next meeting); nothing when the text changed in more than that, or when
// a changed line would fit another place of the surface as well (two agenda rows of one title,
// apart only in their times): then only the whole surface says which one changed.
std::optional<std::string> changedClockLines(std::string_view before, std::string_view now) {
  const std::vector<std::string_view> old = linesOf(before);
  const std::vector<std::string_view> lines = linesOf(now);
  if (old.size() != lines.size()) return std::nullopt;
  std::vector<std::string> skeletons;
  for (const std::string_view line : lines) skeletons.push_back(withoutDigits(line));
  std::string changed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (old[i] == lines[i]) continue;
    if (withoutDigits(old[i]) != skeletons[i] || std::ranges::count(skeletons, skeletons[i]) > 1)
      return std::nullopt;
    changed.append(lines[i]).append("\n");
  }
  return changed;
}

constexpr std::string_view kBlanks = " \t";

// The command word, read after any blanks before it and ending at the first blank, tab included,
// and what comes after that blank.
std::pair<std::string_view, std::string_view> splitCommand(std::string_view line) {
  line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
  const std::size_t blank = line.find_first_of(kBlanks);
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

// An address with the value of each item of its query and fragment left out: in a callback they
// are the session's tokens and the sign-in's one-time state.
std::string withHiddenValues(std::string_view address) {
  const std::size_t items = address.find_first_of("?#");
  if (items == std::string_view::npos) return std::string(address);
  std::string shown(address.substr(0, items));
  bool inValue = false;
  for (const char c : address.substr(items)) {
    if (c == '&' || c == '#') inValue = false;
    if (inValue) continue;
    shown += c;
    if (c == '=') {
      inValue = true;
      shown += "…";
    }
  }
  return shown;
}

bool isSchemeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Where an address written in a line ends: at a blank, a control character or a quote.
bool endsAddress(char c) {
  return std::string_view(" \"'<>`").find(c) != std::string_view::npos ||
         static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Typed text as the face shows it: every address in it (scheme://…) without the values of its
// query and fragment, whatever command the text belongs to, so that no spelling of a callback line
// (nor an address typed where no callback is expected) shows the session's tokens.
std::string withAddressValuesHidden(std::string_view text) {
  std::string shown;
  for (std::size_t marker = text.find("://"); marker != std::string_view::npos;
       marker = text.find("://")) {
    std::size_t start = marker;
    while (start > 0 && isSchemeCharacter(text[start - 1])) --start;
    std::size_t end = marker + 3;
    while (end < text.size() && !endsAddress(text[end])) ++end;
    shown.append(text.substr(0, start));
    shown += withHiddenValues(text.substr(start, end - start));
    text.remove_prefix(end);
  }
  shown.append(text);
  return shown;
}

// Typed text quoted in an answer.
std::string quotedInput(std::string_view typed) {
  return "\"" + withAddressValuesHidden(typed) + "\"";
}

// A command that acts on the application, rather than on the terminal (wait) or ending the run.
bool showsAnEffect(std::string_view command) {
  return command == "click" || command == "press" || command == "page" || command == "callback";
}

// A script sent to a page that dispatches a page event.
bool isPageEvent(const webkit::WKIssuedScript& script) {
  return script.source.find(kPageEventPrefix) != std::string::npos;
}

// Any other script, told without what it carries: the session's hand-off passes the tokens as
// arguments, and a script's own text may hold them too.
std::string hiddenScriptText(const webkit::WKIssuedScript& script) {
  if (script.kind == webkit::WKIssuedScript::Kind::callAsync) {
    return script.source + " (its arguments are not shown: they may carry the session's tokens)";
  }
  return "a script of " + std::to_string(script.source.size()) + " bytes (not shown)";
}

}  // namespace

std::shared_ptr<TerminalFace> TerminalFace::create(
    MainLoop& loop, std::shared_ptr<Clock> clock, appkit::NSApplication& application,
    std::shared_ptr<authservices::WebAuthenticationBroker> broker, MainPage mainPage, int input,
    std::ostream& out, std::string carriedInput) {
  auto face = std::make_shared<TerminalFace>(PrivateTag{}, loop, std::move(clock), application,
                                             std::move(broker), std::move(mainPage), out);
  face->start(input, std::move(carriedInput));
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

void TerminalFace::start(int input, std::string carriedInput) {
  const std::weak_ptr<TerminalFace> weak = weak_from_this();
  reader_ = std::make_unique<TerminalLineReader>(
      loop_, input,
      [weak] {
        if (auto self = weak.lock()) self->scheduleNextLine();
      },
      std::move(carriedInput));
  write(
      "commands: click <title>, press <title>, type <text>, wait <text>, page <json>, "
      "answer <button>, callback <url>, quit\n");
  reader_->start();
  // Each refresh also lets the next line in: one held back while an answered alert was closing
  // finds its way once the alert is gone.
  refresh_ = std::make_unique<RepeatingTimer>(loop_, clock_, kRefreshSeconds, [weak] {
    if (auto self = weak.lock()) {
      self->printChanges();
      self->scheduleNextLine();
    }
  });
}

std::string TerminalFace::stopReading() { return reader_ ? reader_->stop() : std::string(); }

void TerminalFace::scheduleNextLine() {
  if (nextLineScheduled_) return;
  nextLineScheduled_ = true;
  loop_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->takeNextLine();
  });
}

bool TerminalFace::readyForNextLine() const {
  if (waitingFor_ || application_.isTerminating()) return false;
  // An answered alert still up is closing: the next command goes to what shows once it closed
  // (the question after it, or nothing), not to the loop the alert is about to leave.
  for (const auto& weak : alerts_) {
    const auto alert = weak.lock();
    if (alert && alert->isShown() && alert->isAnswered()) return false;
  }
  return true;
}

void TerminalFace::takeNextLine() {
  nextLineScheduled_ = false;
  if (!readyForNextLine()) return;
  if (const std::optional<std::string> line = reader_->takeLine()) {
    // What changed since the last refresh (a recording clock's tick) shows above the command: under
    // it comes only what the command did.
    printChanges();
    const std::uint64_t shownBefore = shownCount_;
    handle(*line);
    // What the command did shows under it, not under the next one.
    if (!application_.isTerminating()) printChanges();
    // Said, so that silence is never taken for a command not read; some effects come later (a
    // service's answer).
    if (shownCount_ == shownBefore && showsAnEffect(splitCommand(*line).first) &&
        !application_.isTerminating()) {
      printLine("── nothing shows from that (yet)");
    }
    scheduleNextLine();
    return;
  }
  if (reader_->ended()) endOfInput();
}

void TerminalFace::handle(std::string_view line) {
  const auto [command, argument] = splitCommand(line);
  const std::string printedBefore = std::move(printedSinceCommand_);
  printedSinceCommand_.clear();
  // A callback's whole argument is its address, whatever its form; any other line may hold one.
  // The argument ends the line.
  const std::string echoed =
      command == "callback"
          ? std::string(line.substr(0, line.size() - argument.size())) + withHiddenValues(argument)
          : withAddressValuesHidden(line);
  // Flushed before the command runs: the log lines it causes go to standard error at once, and
  // would otherwise stand above it.
  write("> " + echoed + "\n");
  out_.flush();
  if (command == "click") return click(argument);
  if (command == "press") return press(argument);
  if (command == "type") return type(argument);
  if (command == "wait") return startWaiting(argument, printedBefore);
  if (command == "answer") return answer(argument);
  if (command == "quit") return quit();
  if (command == "callback") return handOverCallback(argument);
  if (command == "page") return postFromPage(argument);
  if (!command.empty()) printLine("unknown command " + quotedInput(command));
}

void TerminalFace::handOverCallback(std::string_view address) {
  const std::optional<std::string> scheme = broker_->waitingCallbackScheme();
  if (!scheme) {
    printLine("no sign-in waits for that callback");
    return;
  }
  const std::optional<URL> url = URL::fromString(address);
  if (url && broker_->handleCallbackURL(*url)) return;
  const std::string given = url && url->scheme() ? "this one begins \"" + *url->scheme() + ":\""
                                                 : "this is not an address";
  printLine("refused: the sign-in waits for a callback address beginning \"" + *scheme +
            ":\", and " + given);
}

void TerminalFace::click(std::string_view title) {
  printChanges();
  if (title.empty()) {
    printLine("click needs a menu item's title, e.g. click Open Quorvane");
    return;
  }
  if (const auto popUp = NSMenu::openPopUp()) {
    if (const auto found = findItem(*popUp, title)) return choose(*popUp, *found);
    // A click anywhere else ends the menu's tracking first.
    popUp->cancelTracking();
  }
  for (const auto& item : appkit::NSStatusBar::system().statusItems()) {
    if (!item->menu()) continue;
    if (const auto found = findItem(*item->menu(), title)) {
      item->menu()->simulateOpen();
      found->performAction();
      return;
    }
  }
  if (const auto& menu = application_.mainMenu()) {
    if (const auto found = findItem(*menu, title)) return clickMainMenu(*found);
  }
  printLine("no menu item " + quotedInput(title));
}

void TerminalFace::choose(NSMenu& popUp, NSMenuItem& item) {
  if (!item.isEnabled()) {
    printLine("the menu item \"" + item.title() + "\" is disabled");
    return;
  }
  // The menu closes before the chosen item acts, as the platform's tracking ends first.
  popUp.cancelTracking();
  item.performAction();
}

void TerminalFace::clickMainMenu(appkit::NSMenuItem& item) {
  const std::string& selector = item.selector();
  const auto key = application_.keyWindow();
  const std::string window = key ? windowName(key) : std::string();
  item.performAction();
  if (selector == "terminate:" || selector == "reloadWeb") return;  // they show for themselves
  std::string effect;
  if (selector == "orderFrontStandardAboutPanel:") {
    effect = "the platform's standard about panel opens (not drawn here)";
  } else if (selector == "hide:") {
    effect = "Quorvane is hidden until it becomes active again";
  } else if (selector == "hideOtherApplications:") {
    effect = "the other applications are hidden";
  } else if (selector == "unhideAllApplications:") {
    effect = "every application is shown";
  } else if (selector == "performMiniaturize:" || selector == "performZoom:" ||
             selector == "performClose:" || selector == "toggleFullScreen:") {
    if (!key) {
      effect = "no window is key, so nothing happened";
    } else if (selector == "performMiniaturize:") {
      return;  // the window's going out of sight says it
    } else if (selector == "performZoom:") {
      effect = window + (key->isZoomed() ? " fills the screen" : " is back to its size");
    } else if (selector == "performClose:") {
      if (!key->isVisible()) return;  // the window's going out of sight says it
      effect = window + " stays open (it refused to close)";
    } else {
      effect = window + " enters full screen (not drawn here)";
    }
  } else {
    effect = "goes to the focused text; nothing here is edited";
  }
  printLine("── " + item.title() + ": " + effect);
}

void TerminalFace::press(std::string_view title) {
  printChanges();
  if (title.empty()) {
    printLine("press needs a button's title or an icon's label, e.g. press Retry");
    return;
  }
  // A press outside a pop-up menu ends its tracking first.
  if (const auto popUp = NSMenu::openPopUp()) popUp->cancelTracking();
  for (const auto& window : application_.windows()) {
    if (!window->isVisible()) continue;
    std::vector<std::shared_ptr<appkit::NSView>> views;
    for (const auto& accessory : window->titlebarAccessoryViewControllers()) {
      views.push_back(accessory->view());
    }
    views.push_back(window->contentView());
    for (const auto& view : views) {
      if (const auto button = findButton(view, title)) {
        if (!button->performClick())
          printLine("the button " + quotedInput(title) + " is disabled");
        return;
      }
    }
  }
  printLine("no button " + quotedInput(title) + " in a visible window");
}

void TerminalFace::type(std::string_view text) {
  const auto field = frontmostTextField();
  if (!field) {
    printLine("no text field to type into");
    return;
  }
  // Typing replaces the text: the platform selects a field's text when it becomes first responder.
  field->setStringValue(std::string(text));
  printLine("── the text field now reads " + (text.empty() ? "nothing" : quotedInput(text)));
}

std::shared_ptr<appkit::NSTextField> TerminalFace::frontmostTextField() const {
  if (const auto alert = openAlert()) return firstEditableField(alert->accessoryView());
  auto window = application_.keyWindow();
  if (!window || !window->isVisible()) return nullptr;
  if (auto responder = std::dynamic_pointer_cast<appkit::NSTextField>(window->firstResponder());
      responder && responder->isEditable()) {
    return responder;
  }
  return firstEditableField(window->contentView());
}

void TerminalFace::startWaiting(std::string_view text, const std::string& printedBefore) {
  waitingFor_ = std::string(text);
  waitDeadline_ = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long long>(kWaitSeconds * 1000));
  // What shows already counts, and so does what the command before printed: its effects are
  // printed right under it, before this wait began.
  seenWhileWaiting_ = printedBefore;
  for (const auto& [key, shown] : printed_) seenWhileWaiting_ += shown.heading + "\n" + shown.text;
  checkWait();
}

void TerminalFace::checkWait() {
  if (!waitingFor_) return;
  if (seenWhileWaiting_.find(*waitingFor_) == std::string::npos) {
    if (std::chrono::steady_clock::now() < waitDeadline_) return;
    write("gave up waiting for " + quotedInput(*waitingFor_) + "\n");
  }
  waitingFor_.reset();
  seenWhileWaiting_.clear();
  // Never inline: a wait may end inside the refresh, and a command may open an alert whose nested
  // loop must go on refreshing.
  scheduleNextLine();
}

std::shared_ptr<appkit::NSAlert> TerminalFace::openAlert() const {
  for (auto it = alerts_.rbegin(); it != alerts_.rend(); ++it) {
    const auto alert = it->lock();
    if (alert && alert->isShown() && !alert->isAnswered()) return alert;
  }
  return nullptr;
}

void TerminalFace::answer(std::string_view button) {
  const auto alert = openAlert();
  if (!alert) {
    printLine("no alert is up");
    return;
  }
  std::optional<appkit::NSModalResponse> response;
  for (const auto& each : alert->buttons()) {
    if (titlesMatch(each->title(), button)) response = alert->responseForButton(each->title());
  }
  if (!response) {
    printLine("the alert has no button " + quotedInput(button));
    return;
  }
  printLine("── \"" + alert->messageText() + "\" answered " + withAddressValuesHidden(button));
  alert->respond(*response);
}

void TerminalFace::postFromPage(std::string_view json) {
  const std::optional<JSONValue> body = JSONValue::fromJSON(json);
  if (!body) {
    printLine("not JSON; try page {\"kind\":\"ready\"}");
    return;
  }
  followPages();
  const std::shared_ptr<webkit::WKWebView> web = mainPage_ ? mainPage_() : nullptr;
  if (!web || !web->url()) {
    printLine(
        "the main window shows no page (signed out, it shows the sign-in screen): nothing was "
        "posted");
    return;
  }
  web->postMessageFromPage(std::string(kPageChannel), *body,
                           webkit::WKFrameInfo{.isMainFrame = true, .requestURL = web->url()});
}

void TerminalFace::followPages() {
  std::erase_if(pages_, [](const FollowedPage& page) { return page.web.expired(); });
  const std::shared_ptr<webkit::WKWebView> main = mainPage_ ? mainPage_() : nullptr;
  if (main) follow(main, "main window");
  for (const auto& window : application_.windows()) {
    if (!window->isVisible() || isAlertPanel(*window)) continue;
    std::vector<std::shared_ptr<webkit::WKWebView>> webs;
    collectViews(window->contentView(), webs);
    for (const auto& web : webs) {
      if (web != main) follow(web, windowName(window));
    }
  }
}

void TerminalFace::follow(const std::shared_ptr<webkit::WKWebView>& web, const std::string& where) {
  auto page = std::find_if(pages_.begin(), pages_.end(),
                           [&](const FollowedPage& each) { return each.web.lock() == web; });
  if (page == pages_.end())
    page = pages_.insert(pages_.end(), FollowedPage{.web = web, .lastStateEvent = {}});
  if (web->isLoading()) web->commitNavigation();
  const std::vector<webkit::WKLoad>& loads = web->loads();
  for (; page->loadsPrinted < loads.size(); ++page->loadsPrinted) {
    printLine("── " + where + " loads " + loadText(loads[page->loadsPrinted]));
  }
  const std::string events =
      where == "main window" ? "── page event " : "── " + where + " page event ";
  // The web view keeps only its newest scripts: any that left its record before this turn are
  // passed over.
  const auto& scripts = web->issuedScripts();
  const std::uint64_t firstKept = web->issuedScriptCount() - scripts.size();
  page->scriptsPrinted = std::max(page->scriptsPrinted, firstKept);
  for (; page->scriptsPrinted < web->issuedScriptCount(); ++page->scriptsPrinted) {
    const webkit::WKIssuedScript& script = scripts[page->scriptsPrinted - firstKept];
    if (!isPageEvent(script)) {
      printLine("── " + where + " runs " + hiddenScriptText(script));
      continue;
    }
    const auto text = pageEventText(script);
    if (!text) continue;
    noteShown(*text + "\n");
    // While recording every level tick renders and republishes the same state: a snapshot is
    // printed only when it says something new.
    if (text->starts_with("quorvane:state ")) {
      if (*text == page->lastStateEvent) continue;
      page->lastStateEvent = *text;
    }
    write(events + *text + "\n");
  }
}

void TerminalFace::endOfInput() {
  if (!inputEnded_) {
    inputEnded_ = true;
    // No one is left to answer: what is up now, newest first, and whatever comes up later gets
    // its safe answer, so nothing destructive happens unasked.
    bool answered = false;
    for (auto it = alerts_.rbegin(); it != alerts_.rend(); ++it) {
      const auto alert = it->lock();
      if (!alert || !alert->isShown() || alert->isAnswered()) continue;
      printLine("── the input ended: \"" + alert->messageText() + "\" gets its safe answer");
      alert->respond(alert->safeResponse());
      answered = true;
    }
    // The quit waits until those alerts closed and the loops they ran returned.
    if (answered) return;
  }
  quit();
  if (application_.isTerminating()) return;
  printLine(
      "── the input ended and Quorvane did not quit; the run ends here all the same "
      "(a recording stays on disk for the next launch)");
  loop_.stop();
}

void TerminalFace::quit() {
  if (application_.isTerminating()) return;
  printChanges();
  application_.terminate();
}

bool TerminalFace::isAlertPanel(const appkit::NSWindow& window) const {
  for (const auto& weak : alerts_) {
    const auto alert = weak.lock();
    if (alert && alert->window().get() == &window) return true;
  }
  return false;
}

int TerminalFace::windowNumber(const std::shared_ptr<appkit::NSWindow>& window) {
  const auto [entry, added] = windowNumbers_.try_emplace(window, lastWindowNumber_ + 1);
  if (added) ++lastWindowNumber_;
  return entry->second;
}

std::string TerminalFace::windowName(const std::shared_ptr<appkit::NSWindow>& window) {
  return "window " + std::to_string(windowNumber(window)) + " " + appkit::quote(window->title());
}

std::vector<std::pair<std::string, TerminalFace::Shown>> TerminalFace::surfacesNow() {
  std::vector<std::pair<std::string, Shown>> now;
  int index = 0;
  for (const auto& item : appkit::NSStatusBar::system().statusItems()) {
    if (!item->isVisible()) continue;
    const std::string name = "status item " + std::to_string(++index);
    now.push_back({name, {name, item->dump(), {}}});
  }
  std::erase_if(windowNumbers_, [](const auto& entry) { return entry.first.expired(); });
  for (const auto& window : application_.windows()) {
    // An alert's panel shows as the alert, when it is presented.
    if (!window->isVisible() || isAlertPanel(*window)) continue;
    now.push_back({"window " + std::to_string(windowNumber(window)),
                   {windowName(window), window->dump(), window}});
  }
  if (const auto popUp = NSMenu::openPopUp()) {
    const std::shared_ptr<appkit::NSView> anchor =
        popUp->lastPopUp() ? popUp->lastPopUp()->view.lock() : nullptr;
    const std::shared_ptr<appkit::NSWindow> window = anchor ? anchor->window() : nullptr;
    now.push_back({"pop-up menu",
                   {window ? "pop-up menu of " + windowName(window) : "pop-up menu",
                    popUp->dump() + "choose with: click <item>\n",
                    {}}});
  }
  return now;
}

void TerminalFace::printChanges() {
  followPages();
  std::erase_if(alerts_, [](const auto& weak) {
    const auto alert = weak.lock();
    return !alert || !alert->isShown();
  });
  const std::vector<std::pair<std::string, Shown>> now = surfacesNow();
  std::map<std::string, Shown> current;
  for (const auto& [key, shown] : now) {
    current[key] = shown;
    const auto last = printed_.find(key);
    if (last != printed_.end() && last->second.heading == shown.heading) {
      if (last->second.text == shown.text) continue;
      // A second's tick repeating every unchanged line would drown everything else.
      if (const auto changed = changedClockLines(last->second.text, shown.text)) {
        print(shown.heading + " (changed lines)", *changed);
        continue;
      }
    }
    print(shown.heading, shown.text);
  }
  for (const auto& [key, shown] : printed_) {
    if (current.contains(key)) continue;
    const auto window = shown.window.lock();
    printLine("── " + shown.heading +
              (window && window->isMiniaturized() ? " is minimized" : " closed"));
  }
  printed_ = std::move(current);
  out_.flush();
  checkWait();
}

void TerminalFace::noteShown(const std::string& text) {
  ++shownCount_;
  if (waitingFor_) seenWhileWaiting_ += text;
  printedSinceCommand_ += text;
  // A long pause between commands (a recording's clock ticks every second) keeps only its end.
  if (printedSinceCommand_.size() > kPrintedKeptBytes) {
    printedSinceCommand_.erase(0, printedSinceCommand_.size() - kPrintedKeptBytes);
  }
}

void TerminalFace::printLine(const std::string& line) {
  noteShown(line + "\n");
  write(line + "\n");
}

void TerminalFace::print(const std::string& heading, const std::string& text) {
  noteShown(heading + "\n" + text);
  write("── " + heading + "\n" + text);
  if (!text.empty() && text.back() != '\n') write("\n");
}

void TerminalFace::write(std::string_view text) {
  // Texts from the service, the page and the input line may hold control characters, which the
  // terminal would obey (switching its colours, ringing its bell, setting its title): each line
  // goes out with them escaped, and only the line ends stay.
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    out_ << Text::escapingControlCharacters(text.substr(0, end)) << '\n';
    text.remove_prefix(end + 1);
  }
  out_ << Text::escapingControlCharacters(text);
}

void TerminalFace::present(appkit::NSAlert& alert) {
  print("alert", alert.dump());
  write("answer with: answer <button>\n");
  out_.flush();
  alerts_.push_back(alert.weak_from_this());
  if (inputEnded_) {
    printLine("── the input ended: \"" + alert.messageText() + "\" gets its safe answer");
    alert.respond(alert.safeResponse());
    return;
  }
  // The alert runs the loop nested: the next command must be able to answer it.
  scheduleNextLine();
}

void TerminalFace::present(appkit::NSOpenPanel& panel) {
  printLine("── open panel: cancelled (no files can be chosen here)");
  panel.respond(appkit::NSModalResponseCancel);
}

}  // namespace quorvane
