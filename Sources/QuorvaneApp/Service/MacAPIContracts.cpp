/*
 * Converts the API contracts to and from JSON. Each enum's rawValue and its ...FromRaw function
 * search the same pair table, so both directions use one list of wire texts, and text with no row
 * comes back absent. Each decodeJSON marks every key required or optional through
 * JSONObjectReader. Each encodeJSON shown writes the same keys its decoder reads, in the same
 * order. MacBriefQuery::queryItems turns the brief's optional identifiers into the name and value
 * pairs that MacAPIClient::brief puts in the URL.
 */
#include "QuorvaneApp/Service/MacAPIContracts.hpp"

#include <array>

namespace quorvane {
namespace {

// One row per enum case, pairing the case with its exact wire text. rawOf and caseOf search these
// rows in order.
template <class Enum, std::size_t N>
using RawTable = std::array<std::pair<Enum, std::string_view>, N>;

// The five meeting URL kinds. Every text, including "native-app", must match the server byte for
// byte.
constexpr RawTable<wire::MacMeetingURLKind, 5> kMeetingURLKinds{{
    {wire::MacMeetingURLKind::browser, "browser"},
    {wire::MacMeetingURLKind::nativeApp, "native-app"},
    {wire::MacMeetingURLKind::native, "native"},
    {wire::MacMeetingURLKind::unknown, "unknown"},
    {wire::MacMeetingURLKind::none, "none"},
}};

// The service mixes two spellings here; both are kept exactly as it sends them.
constexpr RawTable<MacUpcomingStatus, 6> kUpcomingStatuses{{
    {MacUpcomingStatus::ok, "ok"},
    {MacUpcomingStatus::none, "none"},
    {MacUpcomingStatus::expired, "expired"},
    {MacUpcomingStatus::noCalendars, "no-calendars"},
    {MacUpcomingStatus::calendarUnavailable, "calendarUnavailable"},
    {MacUpcomingStatus::error, "error"},
}};

// The two capture paths, spelled with hyphens on the wire.
constexpr RawTable<MacCapturePath, 2> kCapturePaths{{
    {MacCapturePath::nativeProcess, "native-process"},
    {MacCapturePath::webTab, "web-tab"},
}};

// Note modes. The case existingNote goes out as "existing-note".
constexpr RawTable<MacPrepareNoteMode, 3> kNoteModes{{
    {MacPrepareNoteMode::none, "none"},
    {MacPrepareNoteMode::agenda, "agenda"},
    {MacPrepareNoteMode::existingNote, "existing-note"},
}};

// Preparation states that can appear in a prepare-capture answer.
constexpr RawTable<MacPreparationStatus, 2> kPreparationStatuses{{
    {MacPreparationStatus::prepared, "prepared"},
    {MacPreparationStatus::adopted, "adopted"},
}};

// Linear search for the first row with this case. A value that has no row gives an empty view
// rather than an error.
template <class Enum, std::size_t N>
std::string_view rawOf(const RawTable<Enum, N>& table, Enum value) {
  for (const auto& [candidate, raw] : table) {
    if (candidate == value) return raw;
  }
  return {};
}

// Exact, case-sensitive comparison. "Native" does not match "native" and gives absent, and the
// first matching row wins.
template <class Enum, std::size_t N>
std::optional<Enum> caseOf(const RawTable<Enum, N>& table, std::string_view text) {
  for (const auto& [candidate, raw] : table) {
    if (raw == text) return candidate;
  }
  return std::nullopt;
}

}  // namespace

// Meeting URL kinds live in the wire namespace, so their rawValue and converter are defined there;
// the other enums use the enclosing namespace.
std::string_view wire::rawValue(MacMeetingURLKind kind) { return rawOf(kMeetingURLKinds, kind); }
std::string_view rawValue(MacUpcomingStatus status) { return rawOf(kUpcomingStatuses, status); }
std::string_view rawValue(MacCapturePath path) { return rawOf(kCapturePaths, path); }
std::string_view rawValue(MacPrepareNoteMode mode) { return rawOf(kNoteModes, mode); }
std::string_view rawValue(MacPreparationStatus status) {
  return rawOf(kPreparationStatuses, status);
}

std::optional<wire::MacMeetingURLKind> wire::macMeetingURLKindFromRaw(std::string_view text) {
  return caseOf(kMeetingURLKinds, text);
}
std::optional<MacUpcomingStatus> macUpcomingStatusFromRaw(std::string_view text) {
  return caseOf(kUpcomingStatuses, text);
}
std::optional<MacCapturePath> macCapturePathFromRaw(std::string_view text) {
  return caseOf(kCapturePaths, text);
}
std::optional<MacPrepareNoteMode> macPrepareNoteModeFromRaw(std::string_view text) {
  return caseOf(kNoteModes, text);
}
std::optional<MacPreparationStatus> macPreparationStatusFromRaw(std::string_view text) {
  return caseOf(kPreparationStatuses, text);
}

// Only identifiers that are present become pairs, always in the order meetingId, calendarId,
// eventId, seriesKey.
std::vector<std::pair<std::string, std::string>> MacBriefQuery::queryItems() const {
  std::vector<std::pair<std::string, std::string>> items;
  // The pairs point at this object's own members and live only for this call, so nothing is copied
  // until a value is emitted.
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"meetingId", &meetingId},
      {"calendarId", &calendarId},
      {"eventId", &eventId},
      {"seriesKey", &seriesKey}};
  for (const auto& [name, value] : fields) {
    // For example, meetingId "m1", no calendarId or eventId, and seriesKey "" give
    // [("meetingId","m1"), ("seriesKey","")].
    if (*value) items.emplace_back(name, **value);  // a present empty text is still sent
  }
  return items;
}

// Every decoder reads its fields in declaration order, so the first failure named is the first
// field that breaks.

void decodeJSON(const JSONObjectReader& in, MacUpcomingEventDTO& value) {
  value.id = in.required<std::string>("id");
  value.calendarId = in.required<std::string>("calendarId");
  value.eventId = in.required<std::string>("eventId");
  value.seriesKey = in.required<std::string>("seriesKey");
  value.title = in.required<std::string>("title");
  // Both dates stay as text here and are not parsed into dates.
  value.startsAt = in.required<std::string>("startsAt");
  // Required in this DTO, unlike in MacPrepareCalendarInput and MacCalendarDraftRequest, where it
  // may be missing.
  value.endsAt = in.required<std::string>("endsAt");
  value.participantCount = in.required<std::int64_t>("participantCount");
  value.attendeeCount = in.required<std::int64_t>("attendeeCount");
  value.platform = in.optional<std::string>("platform");
  // Read through the table converter. Text that names no kind makes this event, and with it the
  // read, fail.
  value.meetingUrlKind = in.required("meetingUrlKind", wire::macMeetingURLKindFromRaw);
  value.browserCaptureRequired = in.required<bool>("browserCaptureRequired");
  value.hasAgenda = in.required<bool>("hasAgenda");
  // Optional fields may be missing from the object and are then left absent.
  value.linkedMeetingId = in.optional<std::string>("linkedMeetingId");
  value.minutesUntilStart = in.optional<std::int64_t>("minutesUntilStart");
  value.htmlLink = in.optional<std::string>("htmlLink");
  value.agendaText = in.optional<std::string>("agendaText");
  value.joinUrl = in.optional<std::string>("joinUrl");
}

void encodeJSON(JSONObjectWriter& out, const MacUpcomingEventDTO& value) {
  out.set("id", value.id);
  out.set("calendarId", value.calendarId);
  out.set("eventId", value.eventId);
  out.set("seriesKey", value.seriesKey);
  out.set("title", value.title);
  out.set("startsAt", value.startsAt);
  out.set("endsAt", value.endsAt);
  out.set("participantCount", value.participantCount);
  out.set("attendeeCount", value.attendeeCount);
  out.set("platform", value.platform);
  // Written through the writer, which is given the enum value itself, not text prepared here.
  out.set("meetingUrlKind", value.meetingUrlKind);
  out.set("browserCaptureRequired", value.browserCaptureRequired);
  out.set("hasAgenda", value.hasAgenda);
  out.set("linkedMeetingId", value.linkedMeetingId);
  out.set("minutesUntilStart", value.minutesUntilStart);
  out.set("htmlLink", value.htmlLink);
  out.set("agendaText", value.agendaText);
  out.set("joinUrl", value.joinUrl);
}

void decodeJSON(const JSONObjectReader& in, MacUpcomingResponseData::Excluded& value) {
  // The three counts are each required. A response may leave out the whole excluded object, but
  // once it is there, all three must be present.
  value.allDay = in.required<std::int64_t>("allDay");
  value.declined = in.required<std::int64_t>("declined");
  value.noParticipantsOrVideo = in.required<std::int64_t>("noParticipantsOrVideo");
}

void encodeJSON(JSONObjectWriter& out, const MacUpcomingResponseData::Excluded& value) {
  out.set("allDay", value.allDay);
  out.set("declined", value.declined);
  out.set("noParticipantsOrVideo", value.noParticipantsOrVideo);
}

void decodeJSON(const JSONObjectReader& in, MacUpcomingResponseData& value) {
  // Status goes through kUpcomingStatuses, so both spellings in that table are accepted and
  // anything else fails.
  value.status = in.required("status", macUpcomingStatusFromRaw);
  // Kept as text; the decoder does not check it as a date.
  value.generatedAt = in.required<std::string>("generatedAt");
  // Required: an empty array is allowed, a missing key is not. Each element goes through the
  // MacUpcomingEventDTO decoder above.
  value.events = in.required<std::vector<MacUpcomingEventDTO>>("events");
  value.lookaheadMinutes = in.optional<std::int64_t>("lookaheadMinutes");
  // Both fields may be missing from a response.
  value.excluded = in.optional<MacUpcomingResponseData::Excluded>("excluded");
}

void encodeJSON(JSONObjectWriter& out, const MacUpcomingResponseData& value) {
  out.set("status", value.status);
  out.set("generatedAt", value.generatedAt);
  out.set("events", value.events);
  out.set("lookaheadMinutes", value.lookaheadMinutes);
  out.set("excluded", value.excluded);
}

void decodeJSON(const JSONObjectReader& in, MacPreferencesSnapshot& value) {
  // All four flags are required in a full snapshot.
  value.scheduledMeetingNotifications = in.required<bool>("scheduledMeetingNotifications");
  value.recapReadyNotifications = in.required<bool>("recapReadyNotifications");
  value.manualCaptureNoticeReminder = in.required<bool>("manualCaptureNoticeReminder");
  value.showEventsWithoutParticipants = in.required<bool>("showEventsWithoutParticipants");
}

void encodeJSON(JSONObjectWriter& out, const MacPreferencesSnapshot& value) {
  out.set("scheduledMeetingNotifications", value.scheduledMeetingNotifications);
  out.set("recapReadyNotifications", value.recapReadyNotifications);
  out.set("manualCaptureNoticeReminder", value.manualCaptureNoticeReminder);
  out.set("showEventsWithoutParticipants", value.showEventsWithoutParticipants);
}

void decodeJSON(const JSONObjectReader& in, PartialMacPreferencesSnapshot& value) {
  // The same four keys as MacPreferencesSnapshot, but each may be missing and is then left absent.
  value.scheduledMeetingNotifications = in.optional<bool>("scheduledMeetingNotifications");
  value.recapReadyNotifications = in.optional<bool>("recapReadyNotifications");
  value.manualCaptureNoticeReminder = in.optional<bool>("manualCaptureNoticeReminder");
  value.showEventsWithoutParticipants = in.optional<bool>("showEventsWithoutParticipants");
}

void encodeJSON(JSONObjectWriter& out, const PartialMacPreferencesSnapshot& value) {
  out.set("scheduledMeetingNotifications", value.scheduledMeetingNotifications);
  out.set("recapReadyNotifications", value.recapReadyNotifications);
  out.set("manualCaptureNoticeReminder", value.manualCaptureNoticeReminder);
  out.set("showEventsWithoutParticipants", value.showEventsWithoutParticipants);
}

void decodeJSON(const JSONObjectReader& in, MacRecentShareDTO& value) {
  value.artifactId = in.required<std::string>("artifactId");
  value.title = in.required<std::string>("title");
  value.filename = in.required<std::string>("filename");
  // Like the event dates, this stays unparsed text.
  value.updatedAt = in.required<std::string>("updatedAt");
}

void encodeJSON(JSONObjectWriter& out, const MacRecentShareDTO& value) {
  out.set("artifactId", value.artifactId);
  out.set("title", value.title);
  out.set("filename", value.filename);
  out.set("updatedAt", value.updatedAt);
}

void decodeJSON(const JSONObjectReader& in, MacRecentSharesResponseData& value) {
  // The list itself is required; its items are read by the MacRecentShareDTO decoder.
  value.artifacts = in.required<std::vector<MacRecentShareDTO>>("artifacts");
}

void encodeJSON(JSONObjectWriter& out, const MacRecentSharesResponseData& value) {
  out.set("artifacts", value.artifacts);
}

void decodeJSON(const JSONObjectReader& in, MacActionDTO& value) {
  // Only id, meetingId, displayText and sourceLabel are required; every other field of an action
  // may be missing.
  value.id = in.required<std::string>("id");
  value.meetingId = in.required<std::string>("meetingId");
  value.summaryRevisionId = in.optional<std::string>("summaryRevisionId");
  value.seriesKey = in.optional<std::string>("seriesKey");
  // Read as a 64-bit integer.
  value.sourceTimestampMs = in.optional<std::int64_t>("sourceTimestampMs");
  value.displayText = in.required<std::string>("displayText");
  value.ownerLabel = in.optional<std::string>("ownerLabel");
  value.dueLabel = in.optional<std::string>("dueLabel");
  value.sourceLabel = in.required<std::string>("sourceLabel");
  value.title = in.optional<std::string>("title");
  // Status is free text here, not one of the enum tables.
  value.status = in.optional<std::string>("status");
}

void encodeJSON(JSONObjectWriter& out, const MacActionDTO& value) {
  out.set("id", value.id);
  out.set("meetingId", value.meetingId);
  out.set("summaryRevisionId", value.summaryRevisionId);
  out.set("seriesKey", value.seriesKey);
  out.set("sourceTimestampMs", value.sourceTimestampMs);
  out.set("displayText", value.displayText);
  out.set("ownerLabel", value.ownerLabel);
  out.set("dueLabel", value.dueLabel);
  out.set("sourceLabel", value.sourceLabel);
  out.set("title", value.title);
  out.set("status", value.status);
}

void decodeJSON(const JSONObjectReader& in, MacBriefResponseData::Source& value) {
  // Every identifier of the source may be missing, so an empty object decodes.
  value.calendarId = in.optional<std::string>("calendarId");
  value.eventId = in.optional<std::string>("eventId");
  value.seriesKey = in.optional<std::string>("seriesKey");
  value.meetingId = in.optional<std::string>("meetingId");
}

void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData::Source& value) {
  out.set("calendarId", value.calendarId);
  out.set("eventId", value.eventId);
  out.set("seriesKey", value.seriesKey);
  out.set("meetingId", value.meetingId);
}

void decodeJSON(const JSONObjectReader& in, MacBriefResponseData::Header& value) {
  // The title is required; the date and link are not.
  value.title = in.required<std::string>("title");
  value.startsAt = in.optional<std::string>("startsAt");
  value.htmlLink = in.optional<std::string>("htmlLink");
}

void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData::Header& value) {
  out.set("title", value.title);
  out.set("startsAt", value.startsAt);
  out.set("htmlLink", value.htmlLink);
}

void decodeJSON(const JSONObjectReader& in, MacBriefResponseData::Agenda& value) {
  // Both fields are required whenever an agenda object is present.
  value.text = in.required<std::string>("text");
  value.sourceLabel = in.required<std::string>("sourceLabel");
}

void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData::Agenda& value) {
  out.set("text", value.text);
  out.set("sourceLabel", value.sourceLabel);
}

void decodeJSON(const JSONObjectReader& in, MacBriefResponseData::LastTime& value) {
  // The meeting id and source label are required; the summary parts may each be missing.
  value.meetingId = in.required<std::string>("meetingId");
  value.title = in.optional<std::string>("title");
  value.summary = in.optional<std::string>("summary");
  value.excerpt = in.optional<std::string>("excerpt");
  value.summaryRevisionId = in.optional<std::string>("summaryRevisionId");
  value.sourceLabel = in.required<std::string>("sourceLabel");
}

void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData::LastTime& value) {
  out.set("meetingId", value.meetingId);
  out.set("title", value.title);
  out.set("summary", value.summary);
  out.set("excerpt", value.excerpt);
  out.set("summaryRevisionId", value.summaryRevisionId);
  out.set("sourceLabel", value.sourceLabel);
}

void decodeJSON(const JSONObjectReader& in, MacBriefResponseData& value) {
  // Every section of a brief may be missing except openActions.
  value.suppress = in.optional<bool>("suppress");
  value.empty = in.optional<bool>("empty");
  value.source = in.optional<MacBriefResponseData::Source>("source");
  value.header = in.optional<MacBriefResponseData::Header>("header");
  value.agenda = in.optional<MacBriefResponseData::Agenda>("agenda");
  value.lastTime = in.optional<MacBriefResponseData::LastTime>("lastTime");
  // Must be present, even as an empty array, or the whole brief fails to decode.
  value.openActions = in.required<std::vector<MacActionDTO>>("openActions");
}

void encodeJSON(JSONObjectWriter& out, const MacBriefResponseData& value) {
  out.set("suppress", value.suppress);
  out.set("empty", value.empty);
  out.set("source", value.source);
  out.set("header", value.header);
  out.set("agenda", value.agenda);
  out.set("lastTime", value.lastTime);
  out.set("openActions", value.openActions);
}

void decodeJSON(const JSONObjectReader& in, MacClientDescriptor& value) {
  // Both the bridge version and the app version text are required.
  value.bridgeVersion = in.required<std::int64_t>("bridgeVersion");
  value.appVersion = in.required<std::string>("appVersion");
}

void encodeJSON(JSONObjectWriter& out, const MacClientDescriptor& value) {
  out.set("bridgeVersion", value.bridgeVersion);
  out.set("appVersion", value.appVersion);
}

void decodeJSON(const JSONObjectReader& in, MacRequestedSources& value) {
  // Both source flags must be given explicitly.
  value.mic = in.required<bool>("mic");
  value.system = in.required<bool>("system");
}

void encodeJSON(JSONObjectWriter& out, const MacRequestedSources& value) {
  out.set("mic", value.mic);
  out.set("system", value.system);
}

void decodeJSON(const JSONObjectReader& in, MacPrepareCalendarInput& value) {
  value.calendarId = in.required<std::string>("calendarId");
  value.eventId = in.required<std::string>("eventId");
  value.seriesKey = in.required<std::string>("seriesKey");
  value.title = in.required<std::string>("title");
  // The dates may be missing here, while the event DTO requires both.
  value.startsAt = in.optional<std::string>("startsAt");
  value.endsAt = in.optional<std::string>("endsAt");
  // Same converter as the event DTO, so the two accept the same meeting URL kind texts.
  value.meetingUrlKind = in.required("meetingUrlKind", wire::macMeetingURLKindFromRaw);
  value.browserCaptureRequired = in.required<bool>("browserCaptureRequired");
  value.htmlLink = in.optional<std::string>("htmlLink");
  value.agendaText = in.optional<std::string>("agendaText");
}

void encodeJSON(JSONObjectWriter& out, const MacPrepareCalendarInput& value) {
  out.set("calendarId", value.calendarId);
  out.set("eventId", value.eventId);
  out.set("seriesKey", value.seriesKey);
  out.set("title", value.title);
  out.set("startsAt", value.startsAt);
  out.set("endsAt", value.endsAt);
  out.set("meetingUrlKind", value.meetingUrlKind);
  out.set("browserCaptureRequired", value.browserCaptureRequired);
  out.set("htmlLink", value.htmlLink);
  out.set("agendaText", value.agendaText);
}

void decodeJSON(const JSONObjectReader& in, MacPrepareCaptureRequest& value) {
  // Only the contract version and idempotency key are required in a prepare request.
  value.contractVersion = in.required<std::int64_t>("contractVersion");
  value.idempotencyKey = in.required<std::string>("idempotencyKey");
  value.client = in.optional<MacClientDescriptor>("client");
  value.clientMeetingId = in.optional<std::string>("clientMeetingId");
  value.meetingId = in.optional<std::string>("meetingId");
  value.title = in.optional<std::string>("title");
  value.titleFallback = in.optional<std::string>("titleFallback");
  value.calendar = in.optional<MacPrepareCalendarInput>("calendar");
  value.requestedSources = in.optional<MacRequestedSources>("requestedSources");
  // The last two fields are read through their tables. A missing key leaves the field absent.
  value.capturePath = in.optional("capturePath", macCapturePathFromRaw);
  value.noteMode = in.optional("noteMode", macPrepareNoteModeFromRaw);
}

void encodeJSON(JSONObjectWriter& out, const MacPrepareCaptureRequest& value) {
  out.set("contractVersion", value.contractVersion);
  out.set("idempotencyKey", value.idempotencyKey);
  out.set("client", value.client);
  out.set("clientMeetingId", value.clientMeetingId);
  out.set("meetingId", value.meetingId);
  out.set("title", value.title);
  out.set("titleFallback", value.titleFallback);
  out.set("calendar", value.calendar);
  out.set("requestedSources", value.requestedSources);
  out.set("capturePath", value.capturePath);
  out.set("noteMode", value.noteMode);
}

void decodeJSON(const JSONObjectReader& in, MacUploadContract& value) {
  value.storagePath = in.required<std::string>("storagePath");
  value.maxUploadBytes = in.required<std::int64_t>("maxUploadBytes");
  value.resumableSupported = in.required<bool>("resumableSupported");
}

void encodeJSON(JSONObjectWriter& out, const MacUploadContract& value) {
  out.set("storagePath", value.storagePath);
  out.set("maxUploadBytes", value.maxUploadBytes);
  out.set("resumableSupported", value.resumableSupported);
}

void decodeJSON(const JSONObjectReader& in, MacPrepareCaptureResponseData& value) {
  value.meetingId = in.required<std::string>("meetingId");
  value.title = in.required<std::string>("title");
  value.uploadPathPrefix = in.optional<std::string>("uploadPathPrefix");
  // Read through kPreparationStatuses and may be missing.
  value.status = in.optional("status", macPreparationStatusFromRaw);
  value.idempotencyKey = in.optional<std::string>("idempotencyKey");
  value.calendar = in.optional<MacPrepareCalendarInput>("calendar");
  value.browserCaptureRequired = in.optional<bool>("browserCaptureRequired");
  value.seriesKey = in.optional<std::string>("seriesKey");
  // Required, unlike most of the answer's other fields.
  value.calendarLinkApplied = in.required<bool>("calendarLinkApplied");
  // The upload contract is required and read by the MacUploadContract decoder, which needs all
  // three of its keys.
  value.upload = in.required<MacUploadContract>("upload");
  value.preferencesSnapshot = in.optional<MacPreferencesSnapshot>("preferencesSnapshot");
  // Required in the answer, while the request may leave it out.
  value.capturePath = in.required("capturePath", macCapturePathFromRaw);
}

void encodeJSON(JSONObjectWriter& out, const MacPrepareCaptureResponseData& value) {
  out.set("meetingId", value.meetingId);
  out.set("title", value.title);
  out.set("uploadPathPrefix", value.uploadPathPrefix);
  out.set("status", value.status);
  out.set("idempotencyKey", value.idempotencyKey);
  out.set("calendar", value.calendar);
  out.set("browserCaptureRequired", value.browserCaptureRequired);
  out.set("seriesKey", value.seriesKey);
  out.set("calendarLinkApplied", value.calendarLinkApplied);
  out.set("upload", value.upload);
  out.set("preferencesSnapshot", value.preferencesSnapshot);
  out.set("capturePath", value.capturePath);
}

void decodeJSON(const JSONObjectReader& in, MacCalendarDraftRequest& value) {
  value.calendarId = in.required<std::string>("calendarId");
  value.eventId = in.required<std::string>("eventId");
  // Here seriesKey may be missing, although MacUpcomingEventDTO requires it.
  value.seriesKey = in.optional<std::string>("seriesKey");
  value.title = in.required<std::string>("title");
  value.startsAt = in.optional<std::string>("startsAt");
  value.endsAt = in.optional<std::string>("endsAt");
}

void encodeJSON(JSONObjectWriter& out, const MacCalendarDraftRequest& value) {
  out.set("calendarId", value.calendarId);
  out.set("eventId", value.eventId);
  out.set("seriesKey", value.seriesKey);
  out.set("title", value.title);
  out.set("startsAt", value.startsAt);
  out.set("endsAt", value.endsAt);
}

void decodeJSON(const JSONObjectReader& in, MacCalendarDraftResponseData& value) {
  value.meetingId = in.required<std::string>("meetingId");
  // Both fields are required.
  value.reused = in.required<bool>("reused");
}

void encodeJSON(JSONObjectWriter& out, const MacCalendarDraftResponseData& value) {
  out.set("meetingId", value.meetingId);
  out.set("reused", value.reused);
}

void decodeJSON(const JSONObjectReader& in, MacDictationConfig& value) {
  // Only a decoder exists for this type here; enabled, keyterms and noVerbatim are required, and
  // both language fields may be missing.
  value.enabled = in.required<bool>("enabled");
  // The keyterms array must be present, though it may be empty.
  value.keyterms = in.required<std::vector<std::string>>("keyterms");
  value.noVerbatim = in.required<bool>("noVerbatim");
  value.languageCode = in.optional<std::string>("languageCode");
  value.secondaryLanguage = in.optional<std::string>("secondaryLanguage");
}

}  // namespace quorvane
