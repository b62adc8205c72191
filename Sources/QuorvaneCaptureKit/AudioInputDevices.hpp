// The devices that can record (the microphones a user may choose), the system's default input, and the
// resolution of a requested device UID to one that exists.
#pragma once

#include <string>

namespace quorvane {

// One input-capable device; its identity is uid.
struct AudioInputDevice {
  std::string uid;   // the device's persistent UID
  std::string name;  // the device's name, or its UID when the name cannot be read
  bool isDefault = false;

  bool operator==(const AudioInputDevice&) const = default;
};

}  // namespace quorvane
