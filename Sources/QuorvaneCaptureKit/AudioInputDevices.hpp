// The devices that can record (the microphones a user may choose), the system's default input, and
// the resolution of a requested device UID to one that exists. Synchronous property reads on the
// calling thread; no state. Nothing here fails: an unreadable property becomes an absent value or a
// skipped device.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// One input-capable device; its identity is uid.
struct AudioInputDevice {
  std::string uid;   // the device's persistent UID
  std::string name;  // the device's name, or its UID when the name cannot be read
  bool isDefault = false;

  bool operator==(const AudioInputDevice&) const = default;
};

class AudioInputDevices {
 public:
  AudioInputDevices() = delete;

  // The input-capable devices: the default first, then by name (case-insensitive, in the user's
  // language); devices whose names compare equal keep the system's order.
  static std::vector<AudioInputDevice> all();
  // The default input device's UID; absent when there is none or it cannot be read.
  static std::optional<std::string> defaultInputUID();
  // An absent or empty request gives defaultInputUID(); otherwise the UID itself when an
  // input-capable device has exactly that UID (case-sensitive), else absent.
  static std::optional<std::string> resolve(const std::optional<std::string>& requestedUID);
};

}  // namespace quorvane
