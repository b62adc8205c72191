// The strict JSON coding layer: every record that is stored in a file or crosses the wire is read
// and written through it, never through nlohmann's lenient conversions.
//
// Reading is strict. A missing required key, a null in a required field, a value of the wrong JSON
// type, an integer out of range for its field, a UUID that does not parse or an enumeration word
// outside its raw values fails the whole record with a JSONCodingError naming the key path
// ("lastError.retryable", "events[2].startsAt"). Keys a record does not know are ignored. An
// optional field is absent when its key is missing or holds null; a present value of the wrong type
// still fails.
//
// Writing omits absent optionals (never null), refuses non-finite doubles and dates (nlohmann would
// write null) and refuses invalid UTF-8. Keys come out sorted at every level, either pretty-printed
// (files) or compact (the wire).
//
// Value forms: Booleans are true/false only; integers are JSON integers (an integral float such
// as 1.0 is accepted when reading); a Date is a JSON number of seconds since 2001-01-01T00:00:00Z;
// a UUID is its 8-4-4-4-12 text, written upper case (either case is read); an enumeration is its
// raw value text.
//
// A record type R takes part by declaring two functions beside it, found by argument-dependent
// lookup:
//
//   void encodeJSON(JSONObjectWriter& out, const R& value);
//   void decodeJSON(const JSONObjectReader& in, R& value);   // R is default-constructed first
//
// for example
//
//   void decodeJSON(const JSONObjectReader& in, CaptureSourceSet& value) {
//     value.microphone = in.required<bool>("microphone");
//     value.systemAudio = in.required<bool>("systemAudio");
//   }
//   void decodeJSON(const JSONObjectReader& in, Manifest& value) {
//     // An enumeration by its exact raw value:
//     value.state = in.required("state", captureSpoolManifestStateFromRaw);
//     // std::optional<UUID>, absent when missing or null:
//     value.meetingId = in.optional<UUID>("meetingId");
//     // A nested record, and an array of records:
//     value.requestedSources = in.required<CaptureSourceSet>("requestedSources");
//     value.events = in.required<std::vector<Event>>("events");
//   }
//   void encodeJSON(JSONObjectWriter& out, const Manifest& value) {
//     out.set("state", value.state);          // rawValue(E) beside the enumeration is written
//     out.set("meetingId", value.meetingId);  // an absent optional writes nothing
//   }
//
//   const JSONEncoder files(JSONEncoder::OutputFormatting::prettyPrintedSortedKeys);
//   const std::string text = files.encode(manifest);
//   const Manifest back = JSONDecoder().decode<Manifest>(text);  // throws JSONCodingError
//
// Readers and writers are views that live only while a record is being decoded or encoded: a reader
// refers to the parsed document and to its parent's key path, so never keep one beyond the call
// that handed it out. Encoders and decoders are stateless values usable from any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace quorvane {

class JSONCodingError : public std::exception {
 public:
  enum class Kind {
    dataCorrupted,  // not JSON, or a value unfit for its field (range, UUID, raw value)
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required key holds null
    typeMismatch,   // a value of the wrong JSON type
    invalidValue,   // encoding: a value JSON cannot hold (a non-finite number, invalid UTF-8)
  };

  static JSONCodingError dataCorrupted(std::string keyPath, std::string detail);
  static JSONCodingError keyNotFound(std::string keyPath);
  static JSONCodingError valueNotFound(std::string keyPath);
  static JSONCodingError typeMismatch(std::string keyPath, std::string detail);
  static JSONCodingError invalidValue(std::string keyPath, std::string detail);

  Kind kind() const { return kind_; }
  // Dotted keys with [index] for array elements, e.g. "events[2].startsAt"; empty for the top
  // level.
  const std::string& keyPath() const { return keyPath_; }
  // The key path, a colon and what went wrong.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const JSONCodingError& other) const {
    return kind_ == other.kind_ && keyPath_ == other.keyPath_;
  }

 private:
  JSONCodingError(Kind kind, std::string keyPath, const std::string& detail);

  Kind kind_;
  std::string keyPath_;
  std::string description_;
};

// One step from the document's root to a value. Built on the stack while coding; the text is made
// only when an error is reported, so the success path allocates nothing for paths.
class JSONKeyPath {
 public:
  JSONKeyPath() = default;  // the root
  JSONKeyPath(const JSONKeyPath& parent, std::string_view key)
      : parent_(&parent), key_(key), isIndex_(false) {}
  JSONKeyPath(const JSONKeyPath& parent, std::size_t index)
      : parent_(&parent), index_(index), isIndex_(true) {}

  std::string text() const;

 private:
  const JSONKeyPath* parent_ = nullptr;
  std::string_view key_;
  std::size_t index_ = 0;
  bool isIndex_ = false;
};

class JSONObjectReader;
class JSONArrayReader;

template <class E>
using RawValueParser = std::optional<E> (*)(std::string_view);

// A type readable from a JSON object.
template <class T>
concept JSONDecodable = requires(const JSONObjectReader& in, T& value) {
  decodeJSON(in, value);
};

template <class T>
struct IsJSONArray : std::false_type {};
template <class T>
struct IsJSONArray<std::vector<T>> : std::true_type {};

// One value of a parsed document, with its key path.
class JSONValueReader {
 public:
  JSONValueReader(const nlohmann::json& value, const JSONKeyPath& path)
      : value_(&value), path_(path) {}

  bool isNull() const;
  bool asBool() const;
  // A JSON integer (or integral float) within [min, max].
  std::int64_t asInteger(std::int64_t min, std::int64_t max) const;
  double asDouble() const;  // any JSON number
  std::string asString() const;
  std::string_view asStringView() const;  // valid while the document lives
  UUID asUUID() const;
  Date asDate() const;
  JSONObjectReader asObject() const;
  JSONArrayReader asArray() const;

  // Raw-value text through the enumeration's parser; a word it refuses is dataCorrupted.
  template <class E>
  E asRawValue(RawValueParser<E> fromRaw) const {
    const std::string_view text = asStringView();
    if (const std::optional<E> value = fromRaw(text)) return *value;
    failUnknownRawValue(text);
  }

  // bool, integers, double, std::string, UUID, Date, std::vector<T> and records (JSONDecodable).
  template <class T>
  T as() const;

  const nlohmann::json& json() const { return *value_; }
  const JSONKeyPath& path() const { return path_; }
  // For a record's own checks: fails with dataCorrupted at this value's path.
  [[noreturn]] void fail(const std::string& detail) const;

 private:
  [[noreturn]] void failUnknownRawValue(std::string_view text) const;

  const nlohmann::json* value_;
  JSONKeyPath path_;
};

class JSONObjectReader {
 public:
  JSONObjectReader(const nlohmann::json& object, const JSONKeyPath& path)
      : object_(&object), path_(path) {}

  // Throws keyNotFound, valueNotFound, typeMismatch or dataCorrupted naming the key path.
  template <class T>
  T required(std::string_view key) const {
    return requiredValue(key).as<T>();
  }
  // Absent when the key is missing or holds null.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    if (const std::optional<JSONValueReader> value = optionalValue(key)) return value->as<T>();
    return std::nullopt;
  }

  // Enumerations by exact raw value: in.required("state", captureSpoolManifestStateFromRaw).
  template <class E>
  E required(std::string_view key, RawValueParser<E> fromRaw) const {
    return requiredValue(key).asRawValue(fromRaw);
  }
  template <class E>
  std::optional<E> optional(std::string_view key, RawValueParser<E> fromRaw) const {
    if (const std::optional<JSONValueReader> value = optionalValue(key)) {
      return value->asRawValue(fromRaw);
    }
    return std::nullopt;
  }

  bool contains(std::string_view key) const;  // present, even when null
  JSONValueReader requiredValue(std::string_view key) const;
  std::optional<JSONValueReader> optionalValue(std::string_view key) const;
  const JSONKeyPath& path() const { return path_; }

 private:
  const nlohmann::json* object_;
  JSONKeyPath path_;
};

class JSONArrayReader {
 public:
  JSONArrayReader(const nlohmann::json& array, const JSONKeyPath& path)
      : array_(&array), path_(path) {}

  std::size_t size() const;
  JSONValueReader element(std::size_t index) const;

 private:
  const nlohmann::json* array_;
  JSONKeyPath path_;
};

template <class T>
T JSONValueReader::as() const {
  if constexpr (std::is_same_v<T, bool>) {
    return asBool();
  } else if constexpr (std::is_integral_v<T>) {
    constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    constexpr std::int64_t max =
        kMax > static_cast<std::uint64_t>(kInt64Max) ? kInt64Max : static_cast<std::int64_t>(kMax);
    return static_cast<T>(asInteger(std::numeric_limits<T>::min(), max));
  } else if constexpr (std::is_same_v<T, double>) {
    return asDouble();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return asString();
  } else if constexpr (std::is_same_v<T, UUID>) {
    return asUUID();
  } else if constexpr (std::is_same_v<T, Date>) {
    return asDate();
  } else if constexpr (IsJSONArray<T>::value) {
    const JSONArrayReader array = asArray();
    T elements;
    elements.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
      elements.push_back(array.element(i).template as<typename T::value_type>());
    }
    return elements;
  } else {
    static_assert(JSONDecodable<T>, "declare void decodeJSON(const JSONObjectReader&, T&)");
    T value{};
    decodeJSON(asObject(), value);
    return value;
  }
}

class JSONObjectWriter;

// A type writable as a JSON object.
template <class T>
concept JSONEncodable = requires(JSONObjectWriter& out, const T& value) {
  encodeJSON(out, value);
};

// An enumeration that has rawValue(E) beside it.
template <class E>
concept JSONRawRepresentable = std::is_enum_v<E> && requires(E value) {
  { rawValue(value) } -> std::convertible_to<std::string_view>;
};

// One slot of the document being built.
class JSONValueWriter {
 public:
  JSONValueWriter(nlohmann::json& slot, const JSONKeyPath& path) : slot_(&slot), path_(path) {}

  void writeBool(bool value);
  void writeInteger(std::int64_t value);
  void writeDouble(double value);  // invalidValue when not finite
  void writeString(std::string_view value);
  void writeUUID(const UUID& value);
  void writeDate(Date value);  // invalidValue when not finite
  void writeJSON(const nlohmann::json& value);
  JSONObjectWriter beginObject();

  // bool, integers, double, texts, UUID, Date, enumerations with rawValue, std::vector<T> and
  // records (JSONEncodable).
  template <class T>
  void write(const T& value);

 private:
  void beginArray(std::size_t capacity);
  JSONValueWriter appendElement(std::size_t index);

  nlohmann::json* slot_;
  JSONKeyPath path_;
};

class JSONObjectWriter {
 public:
  JSONObjectWriter(nlohmann::json& object, const JSONKeyPath& path)
      : object_(&object), path_(path) {}

  template <class T>
  void set(std::string_view key, const T& value) {
    const JSONKeyPath path(path_, key);
    JSONValueWriter slot(slotFor(key), path);
    slot.write(value);
  }
  // Absent optionals are left out, never written as null.
  template <class T>
  void set(std::string_view key, const std::optional<T>& value) {
    if (value) set(key, *value);
  }

 private:
  nlohmann::json& slotFor(std::string_view key);

  nlohmann::json* object_;
  JSONKeyPath path_;
};

template <class T>
void JSONValueWriter::write(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    writeBool(value);
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(sizeof(T) < sizeof(std::int64_t) || std::is_signed_v<T>,
                  "64-bit unsigned values do not fit a signed JSON integer");
    writeInteger(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    writeDouble(static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    writeString(value);
  } else if constexpr (std::is_same_v<T, UUID>) {
    writeUUID(value);
  } else if constexpr (std::is_same_v<T, Date>) {
    writeDate(value);
  } else if constexpr (JSONRawRepresentable<T>) {
    writeString(rawValue(value));
  } else if constexpr (IsJSONArray<T>::value) {
    beginArray(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) appendElement(i).write(value[i]);
  } else {
    static_assert(JSONEncodable<T>, "declare void encodeJSON(JSONObjectWriter&, const T&)");
    JSONObjectWriter object = beginObject();
    encodeJSON(object, value);
  }
}

// Turns a value into JSON text. Throws JSONCodingError (invalidValue) and then produces nothing.
class JSONEncoder {
 public:
  enum class OutputFormatting {
    compact,                  // the wire: no whitespace, keys sorted
    prettyPrintedSortedKeys,  // files: indented by two spaces, keys sorted at every level
  };

  explicit JSONEncoder(OutputFormatting formatting = OutputFormatting::compact)
      : formatting_(formatting) {}

  template <class T>
  std::string encode(const T& value) const {
    return encodeDocument(
        [](JSONValueWriter& root, const void* v) { root.write(*static_cast<const T*>(v)); },
        &value);
  }

 private:
  using WriteRoot = void (*)(JSONValueWriter&, const void*);
  std::string encodeDocument(WriteRoot write, const void* value) const;

  OutputFormatting formatting_;
};

// Parses JSON text and reads one value of type T from it. Throws JSONCodingError: dataCorrupted
// with an empty key path when the text is not JSON, otherwise the error of the first field that
// fails.
class JSONDecoder {
 public:
  template <class T>
  T decode(std::string_view text) const {
    std::optional<T> result;
    decodeDocument(
        text,
        [](const JSONValueReader& root, void* out) {
          static_cast<std::optional<T>*>(out)->emplace(root.as<T>());
        },
        &result);
    return std::move(*result);
  }

 private:
  using ReadRoot = void (*)(const JSONValueReader&, void*);
  void decodeDocument(std::string_view text, ReadRoot read, void* result) const;
};

}  // namespace quorvane
