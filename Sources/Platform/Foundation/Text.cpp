#include "Platform/Foundation/Text.hpp"

#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorvane {
namespace {

struct BreakIteratorClose {
  void operator()(UBreakIterator* iterator) const noexcept { ubrk_close(iterator); }
};
struct CollatorClose {
  void operator()(UCollator* collator) const noexcept { ucol_close(collator); }
};
struct CaseMapClose {
  void operator()(UCaseMap* caseMap) const noexcept { ucasemap_close(caseMap); }
};
struct TextClose {
  void operator()(UText* text) const noexcept { utext_close(text); }
};
using BreakIteratorHandle = std::unique_ptr<UBreakIterator, BreakIteratorClose>;
using CollatorHandle = std::unique_ptr<UCollator, CollatorClose>;
using TextHandle = std::unique_ptr<UText, TextClose>;

void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// The code point starting at `offset`, or a negative value for an ill-formed sequence; `offset`
// moves past it either way (past the maximal ill-formed subpart, so nothing is split).
UChar32 nextCodePoint(std::string_view text, std::size_t& offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto index = static_cast<std::int32_t>(offset);
  UChar32 codePoint;
  U8_NEXT(bytes, index, length, codePoint);
  offset = static_cast<std::size_t>(index);
  return codePoint;
}

UChar32 previousCodePoint(std::string_view text, std::size_t& offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto index = static_cast<std::int32_t>(offset);
  UChar32 codePoint;
  U8_PREV(bytes, 0, index, codePoint);
  offset = static_cast<std::size_t>(index);
  return codePoint;
}

bool isSpace(UChar32 codePoint) {
  return codePoint >= 0 && Text::isWhitespaceOrNewline(static_cast<char32_t>(codePoint));
}

// Calls `visit(end)` with the byte offset that ends each grapheme cluster, in order, until it
// answers false or the text ends.
template <class Visit>
void forEachGraphemeEnd(std::string_view text, Visit visit) {
  // ICU iterators are costly to open and not thread-safe: one per thread, re-aimed at each text.
  thread_local const BreakIteratorHandle iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    BreakIteratorHandle opened(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    check(status, "ubrk_open");
    return opened;
  }();
  UErrorCode status = U_ZERO_ERROR;
  // On the stack: a text object from the heap for every short title costs more than the walk.
  UText onStack = UTEXT_INITIALIZER;
  const TextHandle utext(
      utext_openUTF8(&onStack, text.data(), static_cast<std::int64_t>(text.size()), &status));
  check(status, "utext_openUTF8");
  ubrk_setUText(iterator.get(), utext.get(), &status);
  check(status, "ubrk_setUText");
  for (std::int32_t next = ubrk_next(iterator.get()); next != UBRK_DONE;
       next = ubrk_next(iterator.get())) {
    if (!visit(static_cast<std::size_t>(next))) break;
  }
  // Leave the iterator on no text rather than on this caller's bytes.
  UErrorCode ignored = U_ZERO_ERROR;
  ubrk_setText(iterator.get(), nullptr, 0, &ignored);
}

struct GraphemeSpan {
  std::size_t clusters = 0;
  std::size_t bytes = 0;
};

// Walks at most `maxClusters` grapheme clusters from the start of the text.
GraphemeSpan walkGraphemes(std::string_view text, std::size_t maxClusters) {
  GraphemeSpan span;
  if (maxClusters == 0) return span;
  forEachGraphemeEnd(text, [&](std::size_t end) {
    span.bytes = end;
    return ++span.clusters < maxClusters;
  });
  return span;
}

template <class Predicate>
std::string trimming(std::string_view text, Predicate isTrimmed) {
  std::size_t start = 0;
  for (std::size_t next = 0; start < text.size(); start = next) {
    const UChar32 codePoint = nextCodePoint(text, next);
    if (codePoint < 0 || !isTrimmed(static_cast<char32_t>(codePoint))) break;
  }
  std::size_t end = text.size();
  for (std::size_t previous = end; end > start; end = previous) {
    const UChar32 codePoint = previousCodePoint(text, previous);
    if (codePoint < 0 || !isTrimmed(static_cast<char32_t>(codePoint))) break;
  }
  return std::string(text.substr(start, end - start));
}

void appendUTF8(std::string& out, UChar32 codePoint) {
  // Requires: a scalar value (what nextCodePoint yields, or U+FFFD).
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, codePoint);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// The bidirectional embeddings and overrides (U+202A-U+202E) and isolates (U+2066-U+2069) count
// as controls too: a terminal obeys them, reordering what follows (a title "Share", RLO, "exe.txt"
// reads as a text file), and one cut off from its closing mark reorders the rest of the line.
bool isBidirectionalControl(UChar32 codePoint) {
  return (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

bool needsEscape(UChar32 codePoint) {
  return u_charType(codePoint) == static_cast<std::int8_t>(U_CONTROL_CHAR) || codePoint == 0x2028 ||
         codePoint == 0x2029 || isBidirectionalControl(codePoint);
}

void appendEscape(std::string& out, UChar32 codePoint) {
  switch (codePoint) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(codePoint));
      out += escape;
    }
  }
}

std::string processLocale() {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    std::string name(value);
    name = name.substr(0, name.find_first_of(".@"));  // "de_DE.UTF-8@euro" is "de_DE"
    // ICU reads "C" as en_US_POSIX, whose order puts every capital before "a"; the root order is
    // what a case-insensitive comparison needs there.
    return name == "C" || name == "POSIX" ? std::string() : name;
  }
  return {};
}

UCollator& collatorFor(const std::string& locale) {
  thread_local std::map<std::string, CollatorHandle> collators;
  CollatorHandle& slot = collators[locale];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(ucol_open(locale.c_str(), &status));
    check(status, "ucol_open");
    // Secondary strength: letters and accents count, case does not.
    ucol_setStrength(slot.get(), UCOL_SECONDARY);
  }
  return *slot;
}

}  // namespace

bool Text::isWhitespaceOrNewline(char32_t codePoint) {
  if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x85) return true;
  const auto category = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(codePoint)));
  return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR ||
         category == U_PARAGRAPH_SEPARATOR;
}

std::string Text::trimmingWhitespaceAndNewlines(std::string_view text) {
  return trimming(text, isWhitespaceOrNewline);
}

bool Text::isBlank(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    if (!isSpace(nextCodePoint(text, offset))) return false;
  }
  return true;
}

bool Text::isHorizontalWhitespace(char32_t codePoint) {
  return codePoint == 0x09 ||
         u_charType(static_cast<UChar32>(codePoint)) == static_cast<std::int8_t>(U_SPACE_SEPARATOR);
}

std::string Text::trimmingHorizontalWhitespace(std::string_view text) {
  return trimming(text, isHorizontalWhitespace);
}

bool Text::isLetter(char32_t codePoint) {
  return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_ALPHABETIC) != 0;
}

std::optional<char32_t> Text::firstCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t offset = 0;
  const UChar32 codePoint = nextCodePoint(text, offset);
  return codePoint < 0 ? U'\uFFFD' : static_cast<char32_t>(codePoint);
}

std::string Text::escapingControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const UChar32 codePoint = nextCodePoint(text, offset);
    if (codePoint < 0) {
      appendUTF8(out, 0xFFFD);
    } else if (needsEscape(codePoint)) {
      appendEscape(out, codePoint);
    } else {
      appendUTF8(out, codePoint);
    }
  }
  return out;
}

std::string Text::replacingIllFormedSequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const UChar32 codePoint = nextCodePoint(text, offset);
    appendUTF8(out, codePoint < 0 ? 0xFFFD : codePoint);
  }
  return out;
}

std::string Text::lowercased(std::string_view text) {
  thread_local const std::unique_ptr<UCaseMap, CaseMapClose> caseMap = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapClose> opened(ucasemap_open("", 0, &status));
    check(status, "ucasemap_open");
    return opened;
  }();
  std::string lower(text.size(), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        ucasemap_utf8ToLower(caseMap.get(), lower.data(), static_cast<std::int32_t>(lower.size()),
                             text.data(), static_cast<std::int32_t>(text.size()), &status);
    if (status ==
        U_BUFFER_OVERFLOW_ERROR) {  // a few letters grow when lowered; retry at the size asked for
      lower.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    check(status, "ucasemap_utf8ToLower");
    lower.resize(static_cast<std::size_t>(length));
    return lower;
  }
  throw std::runtime_error("ucasemap_utf8ToLower: size changed between attempts");
}

std::size_t Text::graphemeCount(std::string_view text) {
  return walkGraphemes(text, text.size()).clusters;
}

std::string Text::prefix(std::string_view text, std::size_t maxGraphemes) {
  return std::string(text.substr(0, walkGraphemes(text, maxGraphemes).bytes));
}

std::optional<std::size_t> Text::cutOffset(std::string_view text, std::size_t limit,
                                           std::size_t kept) {
  assert(kept <= limit);
  std::size_t clusters = 0;
  std::size_t keptBytes = kept == 0 ? 0 : text.size();
  forEachGraphemeEnd(text, [&](std::size_t end) {
    if (++clusters == kept) keptBytes = end;
    return clusters <= limit;
  });
  if (clusters <= limit) return std::nullopt;
  return keptBytes;
}

std::vector<std::string_view> Text::graphemes(std::string_view text) {
  std::vector<std::string_view> clusters;
  std::size_t start = 0;
  forEachGraphemeEnd(text, [&](std::size_t end) {
    clusters.push_back(text.substr(start, end - start));
    start = end;
    return true;
  });
  return clusters;
}

std::weak_ordering Text::localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                                         std::string_view locale) {
  UCollator& collator = collatorFor(locale.empty() ? processLocale() : std::string(locale));
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      ucol_strcollUTF8(&collator, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                       static_cast<std::int32_t>(b.size()), &status);
  check(status, "ucol_strcollUTF8");
  if (result == UCOL_LESS) return std::weak_ordering::less;
  if (result == UCOL_GREATER) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

}  // namespace quorvane
