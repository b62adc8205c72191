/*
 * Header lookup and replacement over the ordered field vectors of requests and responses, matching
 * names without regard to ASCII case.
 */
#include "Platform/Foundation/URLRequest.hpp"

#include <strings.h>
#include <algorithm>

namespace quorvane {
namespace {

// Header names are ASCII tokens; HTTP compares them without regard to case.
bool sameField(std::string_view a, std::string_view b) {
  // Sizes are compared first, so strncasecmp never reads past the shorter name; "Content-Type"
  // matches "content-type".
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> firstValue(const std::vector<HTTPHeaderField>& fields,
                                      std::string_view name) {
  // A linear scan that stops at the first match, so later duplicates are never returned.
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const HTTPHeaderField& f) {
    return sameField(f.name, name);
  });
  if (found == fields.end()) return std::nullopt;
  return found->value;
}

}  // namespace

void URLRequest::setValue(std::string value, std::string_view field) {
  auto first = std::find_if(allHTTPHeaderFields.begin(), allHTTPHeaderFields.end(),
                            [&](const HTTPHeaderField& f) { return sameField(f.name, field); });
  // A new field keeps the caller's spelling of the name.
  if (first == allHTTPHeaderFields.end()) {
    allHTTPHeaderFields.push_back({std::string(field), std::move(value)});
    return;
  }
  // The first match keeps its place and its original spelling. [Accept:a, X:1, accept:b] with
  // setValue("c", "ACCEPT") becomes [Accept:c, X:1].
  first->value = std::move(value);
  // The removal starts after `first`, so the updated field is never erased and the iterator stays
  // valid.
  allHTTPHeaderFields.erase(
      std::remove_if(std::next(first), allHTTPHeaderFields.end(),
                     [&](const HTTPHeaderField& f) { return sameField(f.name, field); }),
      allHTTPHeaderFields.end());
}

std::optional<std::string> URLRequest::value(std::string_view field) const {
  return firstValue(allHTTPHeaderFields, field);
}

std::optional<std::string> HTTPURLResponse::value(std::string_view field) const {
  return firstValue(allHeaderFields, field);
}

}  // namespace quorvane
