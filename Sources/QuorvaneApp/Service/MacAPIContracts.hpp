// The request and answer records of the web application's JSON API: the upcoming meetings, the
// server preferences, the recent shares, the pre-meeting brief, capture preparation, calendar
// drafts and the dictation configuration. Plain values; JSON keys equal the field names. Reading is
// strict (a missing, null or mistyped required field, or an unknown enumeration word, fails the
// whole record with an error naming the key path); absent optionals are left out when writing.
// Times are carried as the text the service sent: the consumer reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/JSONCoding.hpp"

namespace quorvane {

// The link kind as the web API spells it; the capture model has its own enumeration of the same
// name.
namespace wire {
// Five link kinds; nativeApp and native are separate cases with separate words, and a record
// holding a kind starts out as none.
enum class MacMeetingURLKind { browser, nativeApp, native, unknown, none };
std::string_view rawValue(MacMeetingURLKind kind);
}  // namespace wire

// Outcome of the upcoming-meetings request, kept in MacUpcomingResponseData::status, which starts
// out as ok.
enum class MacUpcomingStatus { ok, none, expired, noCalendars, calendarUnavailable, error };
// Where capture happens; CapturePreparation::fromResponse maps webTab to its own web-tab path and
// every other value to native-process.
enum class MacCapturePath { nativeProcess, webTab };
enum class MacPrepareNoteMode { none, agenda, existingNote };
// Preparation outcome; it is optional in MacPrepareCaptureResponseData, so an answer may carry
// neither value.
enum class MacPreparationStatus { prepared, adopted };

std::string_view rawValue(MacUpcomingStatus status);
std::string_view rawValue(MacCapturePath path);
std::string_view rawValue(MacPrepareNoteMode mode);
std::string_view rawValue(MacPreparationStatus status);

// Exact, case-sensitive match of a raw value; absent for any other text.
namespace wire {
std::optional<MacMeetingURLKind> macMeetingURLKindFromRaw(std::string_view text);
}  // namespace wire
std::optional<MacUpcomingStatus> macUpcomingStatusFromRaw(std::string_view text);
std::optional<MacCapturePath> macCapturePathFromRaw(std::string_view text);
std::optional<MacPrepareNoteMode> macPrepareNoteModeFromRaw(std::string_view text);
std::optional<MacPreparationStatus> macPreparationStatusFromRaw(std::string_view text);

// One upcoming calendar event as the service lists it; nothing in these records derives
// minutesUntilStart from startsAt.
struct MacUpcomingEventDTO {
  std::string id;
  std::string calendarId;
  std::string eventId;
  std::string seriesKey;
  std::string title;
  std::string startsAt;
  std::string endsAt;
  // Two separate counts, both 64-bit and starting at 0.
  std::int64_t participantCount = 0;
  std::int64_t attendeeCount = 0;
  std::optional<std::string> platform;
  // Join link kind in the web API's spelling; a default-built event has none.
  wire::MacMeetingURLKind meetingUrlKind = wire::MacMeetingURLKind::none;
  bool browserCaptureRequired = false;
  bool hasAgenda = false;
  std::optional<std::string> linkedMeetingId;
  std::optional<std::int64_t> minutesUntilStart;
  std::optional<std::string> htmlLink;
  std::optional<std::string> agendaText;
  std::optional<std::string> joinUrl;
  // Defaulted equality compares every member in declaration order: optionals first by presence,
  // then by value, and nested records member by member.
  bool operator==(const MacUpcomingEventDTO&) const = default;
};

// Answer to the upcoming-meetings request: the status, when it was generated, the events, and
// optionally the lookahead in minutes and the counts left out.
struct MacUpcomingResponseData {
  // Counts of events kept out of the list, one per reason named by the field, each starting at 0.
  struct Excluded {
    std::int64_t allDay = 0;
    std::int64_t declined = 0;
    std::int64_t noParticipantsOrVideo = 0;
    bool operator==(const Excluded&) const = default;
  };
  // A default-built answer reads as ok with an empty list and no generation time.
  MacUpcomingStatus status = MacUpcomingStatus::ok;
  std::string generatedAt;
  std::vector<MacUpcomingEventDTO> events;
  std::optional<std::int64_t> lookaheadMinutes;
  std::optional<Excluded> excluded;
  bool operator==(const MacUpcomingResponseData&) const = default;
};

struct MacPreferencesSnapshot {
  // All four switches start true, so a default-built snapshot has every switch on.
  bool scheduledMeetingNotifications = true;
  bool recapReadyNotifications = true;
  bool manualCaptureNoticeReminder = true;
  bool showEventsWithoutParticipants = true;
  bool operator==(const MacPreferencesSnapshot&) const = default;
};

// The four switches of MacPreferencesSnapshot, each optional, so a value carries only the switches
// it sets and leaves the rest unset.
struct PartialMacPreferencesSnapshot {
  std::optional<bool> scheduledMeetingNotifications;
  std::optional<bool> recapReadyNotifications;
  std::optional<bool> manualCaptureNoticeReminder;
  std::optional<bool> showEventsWithoutParticipants;
  bool operator==(const PartialMacPreferencesSnapshot&) const = default;
};

// One recently shared artifact; updatedAt is the service's text.
struct MacRecentShareDTO {
  std::string artifactId;
  std::string title;
  std::string filename;
  std::string updatedAt;
  bool operator==(const MacRecentShareDTO&) const = default;
};

struct MacRecentSharesResponseData {
  // An empty list is a valid answer with no shares.
  std::vector<MacRecentShareDTO> artifacts;
  bool operator==(const MacRecentSharesResponseData&) const = default;
};

// Not JSON: each present field becomes one URL query item of the same name, in declaration order.
struct MacBriefQuery {
  // Example: with meetingId "m1" and seriesKey "s" present, queryItems gives ("meetingId", "m1")
  // then ("seriesKey", "s"), and nothing for the two absent fields.
  std::optional<std::string> meetingId;
  std::optional<std::string> calendarId;
  std::optional<std::string> eventId;
  std::optional<std::string> seriesKey;
  bool operator==(const MacBriefQuery&) const = default;
  std::vector<std::pair<std::string, std::string>> queryItems() const;
};

// One open action item: id, meetingId, displayText and sourceLabel are plain strings, and the rest
// may be absent.
struct MacActionDTO {
  std::string id;
  std::string meetingId;
  std::optional<std::string> summaryRevisionId;
  std::optional<std::string> seriesKey;
  std::optional<std::int64_t> sourceTimestampMs;
  std::string displayText;
  std::optional<std::string> ownerLabel;
  std::optional<std::string> dueLabel;
  std::string sourceLabel;
  std::optional<std::string> title;
  std::optional<std::string> status;  // free text, not an enumeration
  bool operator==(const MacActionDTO&) const = default;
};

// Pre-meeting brief; each section is optional, so an answer may hold any mix of source, header,
// agenda and previous meeting, while openActions is a list that may be empty.
struct MacBriefResponseData {
  struct Source {
    std::optional<std::string> calendarId;
    std::optional<std::string> eventId;
    std::optional<std::string> seriesKey;
    std::optional<std::string> meetingId;
    bool operator==(const Source&) const = default;
  };
  struct Header {
    std::string title;
    std::optional<std::string> startsAt;
    std::optional<std::string> htmlLink;
    bool operator==(const Header&) const = default;
  };
  struct Agenda {
    std::string text;
    std::string sourceLabel;
    bool operator==(const Agenda&) const = default;
  };
  // The earlier meeting of the brief: its id and sourceLabel are plain strings, and its title,
  // summary, excerpt and revision may each be absent.
  struct LastTime {
    std::string meetingId;
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::optional<std::string> excerpt;
    std::optional<std::string> summaryRevisionId;
    std::string sourceLabel;
    bool operator==(const LastTime&) const = default;
  };
  // Each has three states: absent, true or false.
  std::optional<bool> suppress;
  std::optional<bool> empty;
  std::optional<Source> source;
  std::optional<Header> header;
  std::optional<Agenda> agenda;
  std::optional<LastTime> lastTime;
  std::vector<MacActionDTO> openActions;
  bool operator==(const MacBriefResponseData&) const = default;
};

// Client versions sent with a capture preparation; bridgeVersion starts at 0 and appVersion empty.
struct MacClientDescriptor {
  std::int64_t bridgeVersion = 0;
  std::string appVersion;
  bool operator==(const MacClientDescriptor&) const = default;
};

struct MacRequestedSources {
  // Both capture sources start off.
  bool mic = false;
  bool system = false;
  bool operator==(const MacRequestedSources&) const = default;
};

// Calendar event behind a capture: the ids, series key and title are plain strings, while the
// times, link and agenda may be absent.
struct MacPrepareCalendarInput {
  std::string calendarId;
  std::string eventId;
  std::string seriesKey;
  std::string title;
  std::optional<std::string> startsAt;
  std::optional<std::string> endsAt;
  wire::MacMeetingURLKind meetingUrlKind = wire::MacMeetingURLKind::none;
  bool browserCaptureRequired = false;
  std::optional<std::string> htmlLink;
  std::optional<std::string> agendaText;
  bool operator==(const MacPrepareCalendarInput&) const = default;
};

struct MacPrepareCaptureRequest {
  // Starts at 1 for a default-built request.
  std::int64_t contractVersion = 1;
  // The one string the request must carry; everything else is optional.
  std::string idempotencyKey;
  std::optional<MacClientDescriptor> client;
  std::optional<std::string> clientMeetingId;
  std::optional<std::string> meetingId;
  std::optional<std::string> title;
  std::optional<std::string> titleFallback;
  std::optional<MacPrepareCalendarInput> calendar;
  std::optional<MacRequestedSources> requestedSources;
  // Absent as well as either path, unlike the answer's capturePath, which always holds one.
  std::optional<MacCapturePath> capturePath;
  std::optional<MacPrepareNoteMode> noteMode;
  bool operator==(const MacPrepareCaptureRequest&) const = default;
};

struct MacUploadContract {
  std::string storagePath;
  // Starts at 0; upload takes the smaller of this and the server limit, so a prepared contract
  // left at 0 leaves room for no non-empty file.
  std::int64_t maxUploadBytes = 0;
  bool resumableSupported = false;
  bool operator==(const MacUploadContract&) const = default;
};

struct MacPrepareCaptureResponseData {
  // The meeting id and title are copied unchanged into CapturePreparation::fromResponse.
  std::string meetingId;
  std::string title;
  std::optional<std::string> uploadPathPrefix;
  std::optional<MacPreparationStatus> status;
  std::optional<std::string> idempotencyKey;
  std::optional<MacPrepareCalendarInput> calendar;
  // When absent, CapturePreparation::fromResponse treats it as true only for the webTab path.
  std::optional<bool> browserCaptureRequired;
  std::optional<std::string> seriesKey;
  bool calendarLinkApplied = false;
  MacUploadContract upload;
  std::optional<MacPreferencesSnapshot> preferencesSnapshot;
  // Starts as nativeProcess; fromResponse turns any value but webTab into the native path.
  MacCapturePath capturePath = MacCapturePath::nativeProcess;
  bool operator==(const MacPrepareCaptureResponseData&) const = default;
};

// Request for a calendar-backed meeting: ids and title as plain strings; series key and times may
// be absent.
struct MacCalendarDraftRequest {
  std::string calendarId;
  std::string eventId;
  std::optional<std::string> seriesKey;
  std::string title;
  std::optional<std::string> startsAt;
  std::optional<std::string> endsAt;
  bool operator==(const MacCalendarDraftRequest&) const = default;
};

struct MacCalendarDraftResponseData {
  std::string meetingId;
  // Starts false in a default-built answer.
  bool reused = false;
  bool operator==(const MacCalendarDraftResponseData&) const = default;
};

// Read only: the whole body of the dictation configuration route, without an envelope.
struct MacDictationConfig {
  // Starts disabled, with no keyterms and neither language set.
  bool enabled = false;
  std::vector<std::string> keyterms;
  bool noVerbatim = false;
  std::optional<std::string> languageCode;
  std::optional<std::string> secondaryLanguage;
  bool operator==(const MacDictationConfig&) const = default;
};

// JSON coding of every record above (MacBriefQuery has no JSON form; MacDictationConfig is read
// only).
void decodeJSON(const JSONObjectReader& in, MacUpcomingEventDTO& value);
void encodeJSON(JSONObjectWriter& out, const MacUpcomingEventDTO& value);
void decodeJSON(const JSONObjectReader& in, MacUpcomingResponseData::Excluded& value);
void encodeJSON(JSONObjectWriter& out, const MacUpcomingResponseData::Excluded& value);
void decodeJSON(const JSONObjectReader& in, MacUpcomingResponseData& value);
void encodeJSON(JSONObjectWriter& out, const MacUpcomingResponseData& value);
void decodeJSON(const JSONObjectReader& in, MacPreferencesSnapshot& value);
void encodeJSON(JSONObjectWriter& out, const MacPreferencesSnapshot& value);
void decodeJSON(const JSONObjectReader& in, PartialMacPreferencesSnapshot& value);
void encodeJSON(JSONObjectWriter& out, const PartialMacPreferencesSnapshot& value);
void decodeJSON(const JSONObjectReader& in, MacRecentShareDTO& value);
void encodeJSON(JSONObjectWriter& out, const MacRecentShareDTO& value);
void decodeJSON(const JSONObjectReader& in, MacRecentSharesResponseData& value);
void encodeJSON(JSONObjectWriter& out, const MacRecentSharesResponseData& value);
void decodeJSON(const JSONObjectReader& in, MacActionDTO& value);
void encodeJSON(JSONObjectWriter& out, const MacActionDTO& value);
void decodeJSON(const JSONObjectReader& in, MacBriefResponseData::Source& value);
void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData::Source& value);
void decodeJSON(const JSONObjectReader& in, MacBriefResponseData::Header& value);
void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData::Header& value);
void decodeJSON(const JSONObjectReader& in, MacBriefResponseData::Agenda& value);
void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData::Agenda& value);
void decodeJSON(const JSONObjectReader& in, MacBriefResponseData::LastTime& value);
void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData::LastTime& value);
void decodeJSON(const JSONObjectReader& in, MacBriefResponseData& value);
void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData& value);
void decodeJSON(const JSONObjectReader& in, MacClientDescriptor& value);
void encodeJSON(JSONObjectWriter& out, const MacClientDescriptor& value);
void decodeJSON(const JSONObjectReader& in, MacRequestedSources& value);
void encodeJSON(JSONObjectWriter& out, const MacRequestedSources& value);
void decodeJSON(const JSONObjectReader& in, MacPrepareCalendarInput& value);
void encodeJSON(JSONObjectWriter& out, const MacPrepareCalendarInput& value);
void decodeJSON(const JSONObjectReader& in, MacPrepareCaptureRequest& value);
void encodeJSON(JSONObjectWriter& out, const MacPrepareCaptureRequest& value);
void decodeJSON(const JSONObjectReader& in, MacUploadContract& value);
void encodeJSON(JSONObjectWriter& out, const MacUploadContract& value);
void decodeJSON(const JSONObjectReader& in, MacPrepareCaptureResponseData& value);
void encodeJSON(JSONObjectWriter& out, const MacPrepareCaptureResponseData& value);
void decodeJSON(const JSONObjectReader& in, MacCalendarDraftRequest& value);
void encodeJSON(JSONObjectWriter& out, const MacCalendarDraftRequest& value);
void decodeJSON(const JSONObjectReader& in, MacCalendarDraftResponseData& value);
void encodeJSON(JSONObjectWriter& out, const MacCalendarDraftResponseData& value);
void decodeJSON(const JSONObjectReader& in, MacDictationConfig& value);

}  // namespace quorvane
