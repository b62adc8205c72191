/*
 * Searches a view tree depth first: collect visits a view before its subviews, findViews gathers
 * every match, the single-result helpers take the first match or nullptr, and visibleTexts reads
 * unhidden text fields.
 */
#include "Support/ViewSearch.hpp"

namespace quorvane::test {

namespace {

void collect(const std::shared_ptr<appkit::NSView>& view,
             const std::function<bool(const appkit::NSView&)>& match,
             std::vector<std::shared_ptr<appkit::NSView>>& found) {
  // Checking the view before its children puts a parent ahead of its subviews, with siblings kept
  // in subviews() order.
  if (match(*view)) found.push_back(view);
  for (const auto& subview : view->subviews()) collect(subview, match, found);
}

std::shared_ptr<appkit::NSView> first(const std::shared_ptr<appkit::NSView>& root,
                                      const std::function<bool(const appkit::NSView&)>& match) {
  // The whole tree is walked even though only the first match is used.
  const auto found = findViews(root, match);
  return found.empty() ? nullptr : found.front();
}

}  // namespace

std::vector<std::shared_ptr<appkit::NSView>> findViews(
    const std::shared_ptr<appkit::NSView>& root,
    const std::function<bool(const appkit::NSView&)>& match) {
  std::vector<std::shared_ptr<appkit::NSView>> found;
  // A null root gives an empty list instead of a dereference.
  if (root) collect(root, match, found);
  return found;
}

std::shared_ptr<appkit::NSButton> buttonTitled(const std::shared_ptr<appkit::NSView>& root,
                                               std::string_view title) {
  return std::dynamic_pointer_cast<appkit::NSButton>(
      first(root, [title](const appkit::NSView& view) {
        const auto* button = dynamic_cast<const appkit::NSButton*>(&view);
        if (!button) return false;
        const auto& attributed = button->attributedTitle();
        // Matches either the plain title or, when one is set, the attributed title's string.
        return button->title() == title || (attributed && attributed->string() == title);
      }));
}

std::shared_ptr<appkit::NSView> viewLabelled(const std::shared_ptr<appkit::NSView>& root,
                                             std::string_view label) {
  return first(root,
               [label](const appkit::NSView& view) { return view.accessibilityLabel() == label; });
}

std::vector<std::string> visibleTexts(const std::shared_ptr<appkit::NSView>& root) {
  std::vector<std::string> texts;
  for (const auto& view : findViews(root, [](const appkit::NSView& view) {
         // The walk still visits the children of a hidden view, but this check rejects them as
         // well.
         return dynamic_cast<const appkit::NSTextField*>(&view) != nullptr &&
                !view.isHiddenOrHasHiddenAncestor();
       })) {
    // The cast holds because the predicate accepted only text fields.
    texts.push_back(static_cast<const appkit::NSTextField&>(*view).stringValue());
  }
  return texts;
}

}  // namespace quorvane::test
