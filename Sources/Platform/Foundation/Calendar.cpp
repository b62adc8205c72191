#include "Platform/Foundation/Calendar.hpp"

#include <time.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace quorvane {
namespace {

std::optional<time_t> wholeUnixSeconds(Date date) {
  const double unix = std::floor(date.timeIntervalSince1970());
  // Both bounds are exact doubles; anything outside (or NaN) has no time_t.
  constexpr double kLowest = -9223372036854775808.0;
  if (!(unix >= kLowest && unix < -kLowest)) return std::nullopt;
  return static_cast<time_t>(unix);
}

// The process's locale for date texts, as the C library would choose it (LC_ALL,
// then LC_TIME, then LANG), without the encoding or modifier; "C" and "POSIX" are the fixed English
// locale.
std::string processTimeLocale() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string identifier(value);
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    if (identifier.empty() || identifier == "C" || identifier == "POSIX") return "en_US_POSIX";
    return identifier;
  }
  return "en_US_POSIX";
}

icu::Locale localeFor(const std::string& identifier) { return icu::Locale(identifier.c_str()); }

// ICU formatters are costly to make and not safe to share between threads, so each thread keeps its
// own, keyed by locale and pattern. They all format in GMT: the caller shifts the instant by the
// local offset, which gives the local wall clock without handing ICU the system's zone rules.
class FormatterCache {
 public:
  icu::DateFormat* shortTime(const std::string& locale) {
    std::unique_ptr<icu::DateFormat>& slot = slotFor(locale, {});
    if (!slot)
      slot =
          prepare(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, localeFor(locale)));
    return slot.get();
  }

  icu::DateFormat* fromTemplate(const std::string& locale, std::string_view patternTemplate) {
    std::unique_ptr<icu::DateFormat>& slot = slotFor(locale, patternTemplate);
    if (!slot) slot = makeFromTemplate(localeFor(locale), patternTemplate);
    return slot.get();
  }

 private:
  static std::unique_ptr<icu::DateFormat> prepare(icu::DateFormat* created) {
    std::unique_ptr<icu::DateFormat> formatter(created);
    if (formatter) formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    return formatter;
  }

  static std::unique_ptr<icu::DateFormat> makeFromTemplate(const icu::Locale& locale,
                                                           std::string_view patternTemplate) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    const icu::UnicodeString skeleton = icu::UnicodeString::fromUTF8(
        icu::StringPiece(patternTemplate.data(), static_cast<int32_t>(patternTemplate.size())));
    const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    if (U_FAILURE(status)) return nullptr;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    return prepare(formatter.release());
  }

  // Found without building a key: a render asks for the same few formatters many times over.
  std::unique_ptr<icu::DateFormat>& slotFor(const std::string& locale,
                                            std::string_view patternTemplate) {
    auto byLocale = formatters_.find(locale);
    if (byLocale == formatters_.end()) byLocale = formatters_.try_emplace(locale).first;
    auto byPattern = byLocale->second.find(patternTemplate);
    if (byPattern == byLocale->second.end())
      byPattern = byLocale->second.try_emplace(std::string(patternTemplate)).first;
    return byPattern->second;
  }

  // By locale, then by pattern template (empty for the short time style).
  std::map<std::string, std::map<std::string, std::unique_ptr<icu::DateFormat>, std::less<>>,
           std::less<>>
      formatters_;
};

FormatterCache& formatterCache() {
  thread_local FormatterCache cache;
  return cache;
}

std::string formatShifted(icu::DateFormat* formatter, Date date, int utcOffsetSeconds) {
  if (formatter == nullptr) return {};
  const UDate shiftedMilliseconds = (date.timeIntervalSince1970() + utcOffsetSeconds) * 1000.0;
  icu::UnicodeString text;
  formatter->format(shiftedMilliseconds, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

// Days since 1970-01-01 of a proleptic Gregorian date, for every year a struct tm can hold (the
// standard calendar types stop at year 32767).
std::int64_t civilDayNumber(const DateComponents& c) {
  const std::int64_t y = static_cast<std::int64_t>(c.year) - (c.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t monthIndex = c.month > 2 ? c.month - 3 : c.month + 9;
  const std::int64_t dayOfYear = (153 * monthIndex + 2) / 5 + c.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

Calendar Calendar::current() {
  ::tzset();  // glibc reads TZ again only when asked
  // Once here, not at every text: reading the environment costs more than formatting a time.
  return Calendar(processTimeLocale());
}

Calendar Calendar::withLocale(std::string localeIdentifier) {
  ::tzset();
  return Calendar(std::move(localeIdentifier));
}

std::optional<DateComponents> Calendar::components(Date date) const {
  const std::optional<time_t> seconds = wholeUnixSeconds(date);
  if (!seconds) return std::nullopt;
  struct tm local {};
  if (::localtime_r(&*seconds, &local) == nullptr) return std::nullopt;
  return DateComponents{
      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,     local.tm_hour,
      local.tm_min,         local.tm_sec,     local.tm_wday + 1, static_cast<int>(local.tm_gmtoff)};
}

std::optional<int> Calendar::daysBetween(Date from, Date to) const {
  const std::optional<DateComponents> a = components(from);
  const std::optional<DateComponents> b = components(to);
  if (!a || !b) return std::nullopt;
  const std::int64_t difference = civilDayNumber(*b) - civilDayNumber(*a);
  if (difference > std::numeric_limits<int>::max() ||
      difference < std::numeric_limits<int>::min()) {
    return std::nullopt;
  }
  return static_cast<int>(difference);
}

std::string Calendar::shortTimeText(Date date) const {
  const std::optional<DateComponents> local = components(date);
  if (!local) return {};
  return formatShifted(formatterCache().shortTime(localeIdentifier_), date,
                       local->utcOffsetSeconds);
}

std::string Calendar::templateDateText(Date date, std::string_view patternTemplate) const {
  const std::optional<DateComponents> local = components(date);
  if (!local) return {};
  return formatShifted(formatterCache().fromTemplate(localeIdentifier_, patternTemplate), date,
                       local->utcOffsetSeconds);
}

}  // namespace quorvane
