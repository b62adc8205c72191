/*
 * Implements the strict reader and writer views over nlohmann::json and the error they throw.
 * Decoding parses the whole text once, then passes a JSONValueReader on the root to a type-erased
 * callback that walks objects and arrays through JSONObjectReader and JSONArrayReader. Each step
 * carries a JSONKeyPath that links to its parent's path on the stack, and the path is turned into
 * text only when a JSONCodingError is thrown. Encoding fills an nlohmann document slot by slot
 * through JSONValueWriter and JSONObjectWriter, then dumps it once at the end, so a failure part
 * way through writes no text.
 */
#include "Platform/Foundation/JSONCoding.hpp"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

using nlohmann::json;

// Names a value's JSON type for typeMismatch details, as in "expected a string, found a number".
// The three numeric storage kinds read as one, because they cannot be told apart in the text.
const char* typeName(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a Boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

// 2^63 as a double: the first value above the signed 64-bit range.
constexpr double kTwoToThe63 = 9223372036854775808.0;

}  // namespace

// description_ reads the member keyPath_, not the moved-from parameter; this works only because
// keyPath_ is declared, and so initialised, first. An empty path gives the detail alone, as in
// "the data is not valid JSON".
JSONCodingError::JSONCodingError(Kind kind, std::string keyPath, const std::string& detail)
    : kind_(kind),
      keyPath_(std::move(keyPath)),
      description_(keyPath_.empty() ? detail : keyPath_ + ": " + detail) {}

JSONCodingError JSONCodingError::dataCorrupted(std::string keyPath, std::string detail) {
  return JSONCodingError(Kind::dataCorrupted, std::move(keyPath), detail);
}

JSONCodingError JSONCodingError::keyNotFound(std::string keyPath) {
  return JSONCodingError(Kind::keyNotFound, std::move(keyPath), "required key is missing");
}

JSONCodingError JSONCodingError::valueNotFound(std::string keyPath) {
  return JSONCodingError(Kind::valueNotFound, std::move(keyPath), "required value is null");
}

JSONCodingError JSONCodingError::typeMismatch(std::string keyPath, std::string detail) {
  return JSONCodingError(Kind::typeMismatch, std::move(keyPath), detail);
}

JSONCodingError JSONCodingError::invalidValue(std::string keyPath, std::string detail) {
  return JSONCodingError(Kind::invalidValue, std::move(keyPath), detail);
}

// Recurses to the root, then appends each step: root "", key "events" gives "events", index 2
// gives "events[2]", key "startsAt" gives "events[2].startsAt". An index never takes a dot, and a
// key at the top level gets none.
std::string JSONKeyPath::text() const {
  if (parent_ == nullptr) return {};
  std::string text = parent_->text();
  if (isIndex_) return text + "[" + std::to_string(index_) + "]";
  if (!text.empty()) text += '.';
  text += key_;
  return text;
}

// ---- reading

namespace {

[[noreturn]] void failType(const json& value, const JSONKeyPath& path, const char* expected) {
  throw JSONCodingError::typeMismatch(
      path.text(), std::string("expected ") + expected + ", found " + typeName(value));
}

}  // namespace

bool JSONValueReader::isNull() const { return value_->is_null(); }

bool JSONValueReader::asBool() const {
  if (const auto* value = value_->get_ptr<const json::boolean_t*>()) return *value;
  failType(*value_, path_, "a Boolean");
}

// Each branch narrows into result and then meets the field's own bounds below. In the unsigned
// branch the comparison is made as uint64 before the cast, so 18446744073709551615 fails instead
// of wrapping to -1.
std::int64_t JSONValueReader::asInteger(std::int64_t min, std::int64_t max) const {
  std::int64_t result = 0;
  // The unsigned test comes first: nlohmann hands out its signed pointer for unsigned numbers too.
  if (const auto* value = value_->get_ptr<const json::number_unsigned_t*>()) {
    if (*value > static_cast<std::uint64_t>(max)) fail("integer out of range");
    result = static_cast<std::int64_t>(*value);
  } else if (const auto* value = value_->get_ptr<const json::number_integer_t*>()) {
    result = *value;
  } else if (const auto* value = value_->get_ptr<const json::number_float_t*>()) {
    // Written as 1.0 or 1e3 by some peers; a whole number within range reads as that integer.
    if (std::trunc(*value) != *value) fail("expected an integer, found a fraction");
    // -2^63 is exactly INT64_MIN and passes, while 2^63 does not fit and fails, so the cast never
    // sees an out-of-range value. NaN has already failed the fraction test, and infinity fails
    // here.
    if (*value < -kTwoToThe63 || *value >= kTwoToThe63) fail("integer out of range");
    result = static_cast<std::int64_t>(*value);
  } else {
    failType(*value_, path_, "an integer");
  }
  // This is where a narrow field's limits apply: for an int8_t field, 200 passes the branches
  // above and fails here.
  if (result < min || result > max) fail("integer out of range");
  return result;
}

// Accepts any numeric kind; integers above 2^53 lose low digits in the conversion.
double JSONValueReader::asDouble() const {
  if (const auto* value = value_->get_ptr<const json::number_float_t*>()) return *value;
  if (const auto* value = value_->get_ptr<const json::number_unsigned_t*>()) {
    return static_cast<double>(*value);
  }
  if (const auto* value = value_->get_ptr<const json::number_integer_t*>()) {
    return static_cast<double>(*value);
  }
  failType(*value_, path_, "a number");
}

std::string_view JSONValueReader::asStringView() const {
  if (const auto* value = value_->get_ptr<const json::string_t*>()) return *value;
  failType(*value_, path_, "a string");
}

std::string JSONValueReader::asString() const { return std::string(asStringView()); }

// A non-string fails earlier in asStringView as typeMismatch. A string that does not parse fails
// here as dataCorrupted.
UUID JSONValueReader::asUUID() const {
  if (const std::optional<UUID> id = UUID::fromString(asStringView())) return *id;
  fail("not a UUID");
}

// Dates are only numbers of seconds. A date text such as an ISO 8601 string is a typeMismatch, not
// a parse attempt.
Date JSONValueReader::asDate() const {
  if (value_->is_number()) return Date(asDouble());
  failType(*value_, path_, "a number of seconds since 2001-01-01");
}

JSONObjectReader JSONValueReader::asObject() const {
  if (!value_->is_object()) failType(*value_, path_, "an object");
  return JSONObjectReader(*value_, path_);
}

JSONArrayReader JSONValueReader::asArray() const {
  if (!value_->is_array()) failType(*value_, path_, "an array");
  return JSONArrayReader(*value_, path_);
}

void JSONValueReader::fail(const std::string& detail) const {
  throw JSONCodingError::dataCorrupted(path_.text(), detail);
}

void JSONValueReader::failUnknownRawValue(std::string_view text) const {
  fail("unknown value \"" + std::string(text) + "\"");
}

bool JSONObjectReader::contains(std::string_view key) const {
  return object_->find(key) != object_->end();
}

// A missing key (keyNotFound) and an explicit null (valueNotFound) are told apart. The returned
// reader's path links to this reader's path and to the caller's key text, so both must outlive it.
JSONValueReader JSONObjectReader::requiredValue(std::string_view key) const {
  const auto found = object_->find(key);
  if (found == object_->end()) throw JSONCodingError::keyNotFound(JSONKeyPath(path_, key).text());
  if (found->is_null()) throw JSONCodingError::valueNotFound(JSONKeyPath(path_, key).text());
  return JSONValueReader(*found, JSONKeyPath(path_, key));
}

// A value of the wrong type still yields a reader here, so the type mismatch surfaces only when
// the caller reads it.
std::optional<JSONValueReader> JSONObjectReader::optionalValue(std::string_view key) const {
  const auto found = object_->find(key);
  if (found == object_->end() || found->is_null()) return std::nullopt;
  return JSONValueReader(*found, JSONKeyPath(path_, key));
}

std::size_t JSONArrayReader::size() const { return array_->size(); }

// The index must be below size(); it is recorded in the path as [index].
JSONValueReader JSONArrayReader::element(std::size_t index) const {
  return JSONValueReader((*array_)[index], JSONKeyPath(path_, index));
}

void JSONDecoder::decodeDocument(std::string_view text, ReadRoot read, void* result) const {
  // Parsed without exceptions: a file that is not JSON is an ordinary outcome for the spool scan.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    throw JSONCodingError::dataCorrupted({}, "the data is not valid JSON");
  }
  // The root path is empty, so a failing top-level field reports just its key, e.g. "state".
  const JSONKeyPath root;
  read(JSONValueReader(document, root), result);
}

// ---- writing

void JSONValueWriter::writeBool(bool value) { *slot_ = value; }

void JSONValueWriter::writeInteger(std::int64_t value) { *slot_ = value; }

void JSONValueWriter::writeDouble(double value) {
  if (!std::isfinite(value)) {
    throw JSONCodingError::invalidValue(path_.text(), "number is not finite");
  }
  *slot_ = value;
}

void JSONValueWriter::writeString(std::string_view value) { *slot_ = std::string(value); }

void JSONValueWriter::writeUUID(const UUID& value) { *slot_ = value.uuidString(); }

// Goes through writeDouble, so a non-finite date fails with invalidValue at this field's path.
void JSONValueWriter::writeDate(Date value) { writeDouble(value.timeIntervalSinceReferenceDate()); }

void JSONValueWriter::writeJSON(const json& value) { *slot_ = value; }

JSONObjectWriter JSONValueWriter::beginObject() {
  *slot_ = json::object();
  return JSONObjectWriter(*slot_, path_);
}

// The capacity is the full element count from write, so the appends that follow never reallocate
// while an element reference is held.
void JSONValueWriter::beginArray(std::size_t capacity) {
  *slot_ = json::array();
  slot_->get_ref<json::array_t&>().reserve(capacity);
}

// The index is used only for the path text; write passes 0, 1, 2 in order.
JSONValueWriter JSONValueWriter::appendElement(std::size_t index) {
  // Each element is written whole before the next is appended, so the reference stays valid.
  json& element = slot_->get_ref<json::array_t&>().emplace_back();
  return JSONValueWriter(element, JSONKeyPath(path_, index));
}

// operator[] creates a null member, or returns an existing one, which a second set of the same key
// overwrites. nlohmann's default object storage is a std::map, which is why keys come out sorted
// in both formats.
json& JSONObjectWriter::slotFor(std::string_view key) { return (*object_)[std::string(key)]; }

std::string JSONEncoder::encodeDocument(WriteRoot write, const void* value) const {
  json document;
  const JSONKeyPath root;
  JSONValueWriter writer(document, root);
  write(writer, value);
  // An indent of -1 gives compact output and 2 indents by two spaces. Key order is the same either
  // way.
  const int indent = formatting_ == OutputFormatting::prettyPrintedSortedKeys ? 2 : -1;
  try {
    return document.dump(indent);
  } catch (const json::type_error&) {
    // dump refuses text that is not UTF-8; the caller gets an encoding error and nothing is
    // written.
    throw JSONCodingError::invalidValue({}, "a text is not valid UTF-8");
  }
}

}  // namespace quorvane
