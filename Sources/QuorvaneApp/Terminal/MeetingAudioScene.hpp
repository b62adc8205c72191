// The sound of a meeting for the running application on the simulated audio hardware: a meeting
// application playing two alternating tones (the far end), a speaker, and a microphone that hears a
// quiet tone (the near end), both devices the system defaults. Real-time paced, so a recording
// takes as long as it lasts. Installed for the process while the scene lives; main thread only.
#pragma once

#include <memory>

#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"

namespace quorvane {

class MeetingAudioScene {
 public:
  static constexpr int kMeetingApplicationPid = 4242;
  static constexpr const char* kMeetingApplicationBundleID = "app.example.meetings";

  MeetingAudioScene();
  MeetingAudioScene(const MeetingAudioScene&) = delete;
  MeetingAudioScene& operator=(const MeetingAudioScene&) = delete;

  coreaudio::SimulatedAudioHardware& hardware() { return *hardware_; }

 private:
  std::unique_ptr<coreaudio::SimulatedAudioHardware> hardware_;
  coreaudio::SimulatedAudioHardware::Installation installation_;
};

}  // namespace quorvane
