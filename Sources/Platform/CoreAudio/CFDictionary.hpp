// The property-list dictionary the hardware layer takes (the aggregate-device description): text
// keys in insertion order, values that keep Boolean, integer and text apart (a drift of integer 1
// is not Boolean true), lists and nested dictionaries. A plain value: any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::coreaudio {

struct CFValue;
using CFArray = std::vector<CFValue>;

class CFDictionary {
 public:
  CFDictionary() = default;
  CFDictionary(std::initializer_list<std::pair<std::string, CFValue>> entries);

  // Replaces the value of an existing key in place, otherwise appends the key.
  void set(std::string key, CFValue value);
  [[nodiscard]] const CFValue* find(std::string_view key) const;
  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Typed reads: nullopt when the key is missing or holds another type.
  [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
  [[nodiscard]] std::optional<bool> boolean(std::string_view key) const;
  [[nodiscard]] std::optional<std::int64_t> integer(std::string_view key) const;
  [[nodiscard]] const CFArray* array(std::string_view key) const;

  [[nodiscard]] const std::vector<std::pair<std::string, CFValue>>& entries() const {
    return entries_;
  }
  bool operator==(const CFDictionary& other) const;

 private:
  std::vector<std::pair<std::string, CFValue>> entries_;
};

struct CFValue {
  std::variant<bool, std::int64_t, std::string, CFArray, CFDictionary> value;

  CFValue(bool v) : value(v) {}                      // NOLINT: a literal converts as in a plist
  CFValue(int v) : value(std::int64_t{v}) {}         // NOLINT
  CFValue(std::int64_t v) : value(v) {}              // NOLINT
  CFValue(const char* v) : value(std::string(v)) {}  // NOLINT
  CFValue(std::string v) : value(std::move(v)) {}    // NOLINT
  CFValue(CFArray v) : value(std::move(v)) {}        // NOLINT
  CFValue(CFDictionary v) : value(std::move(v)) {}   // NOLINT

  bool operator==(const CFValue&) const = default;
};

// Keys of the aggregate-device description.
inline constexpr const char* kAudioAggregateDeviceNameKey = "name";
inline constexpr const char* kAudioAggregateDeviceUIDKey = "uid";
inline constexpr const char* kAudioAggregateDeviceIsPrivateKey = "private";
inline constexpr const char* kAudioAggregateDeviceIsStackedKey = "stacked";
inline constexpr const char* kAudioAggregateDeviceTapAutoStartKey = "tapautostart";
inline constexpr const char* kAudioAggregateDeviceSubDeviceListKey = "subdevices";
inline constexpr const char* kAudioAggregateDeviceTapListKey = "taps";
inline constexpr const char* kAudioAggregateDeviceMainSubDeviceKey = "master";
inline constexpr const char* kAudioSubDeviceUIDKey = "uid";
inline constexpr const char* kAudioSubDeviceDriftCompensationKey = "drift";
inline constexpr const char* kAudioSubTapUIDKey = "uid";
inline constexpr const char* kAudioSubTapDriftCompensationKey = "drift";

}  // namespace quorvane::coreaudio
