/*
 * Checks how input devices are listed and how requested UIDs resolve, using a simulated audio
 * system whose own microphone has the UID "mic-uid" and which also holds speakers. Each test adds
 * devices through the fixture and may break one property or shrink the device list between its
 * size read and its data read. It then compares what AudioInputDevices::all, defaultInputUID and
 * resolve return. Together the tests fix the ordering rule: the default comes first, then devices
 * ordered by name without regard to case, with ties kept in system order. They also fix which
 * devices are dropped.
 */
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"

#include <gtest/gtest.h>

#include "SimulatedAudioSystem.hpp"

// Designated initializers name only the fields a case sets; the rest keep their defaults on
// purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane {
namespace {

using namespace coreaudio;
using Hardware = SimulatedAudioHardware;

class AudioInputDevicesTest : public ::testing::Test {
 protected:
  // Replaces the fixture's devices with the given ones; the first one named "Zed" becomes the
  // default input.
  AudioObjectID add(std::string uid, std::optional<std::string> name,
                    std::vector<UInt32> inputs = {1}) {
    // Gives the device one input stream of one channel unless another channel list is passed; an
    // empty list makes an output-only device.
    return system.hw.addDevice(
        {.uid = std::move(uid), .name = std::move(name), .inputStreamChannels = std::move(inputs)});
  }
  // Keeps the UIDs in the order all() lists them, so the tests can check ordering.
  std::vector<std::string> listedUIDs() {
    std::vector<std::string> uids;
    for (const AudioInputDevice& device : AudioInputDevices::all()) uids.push_back(device.uid);
    return uids;
  }

  test::SimulatedAudioSystem system;
};

TEST_F(AudioInputDevicesTest, ListsInputDevicesDefaultFirstThenByNameIgnoringCase) {
  // The built-in microphone is removed so that only the added devices compete for position.
  system.hw.removeObject(system.microphone);
  const AudioObjectID zed = add("zed-uid", "Zed");
  add("alpha-uid", "alpha");
  add("output-only", "Aardvark Speakers", {});
  add("silent-streams", "Aaa Empty", {0, 0});
  add("wide-streams", "Aab Wide", {0x80000000u, 0x80000000u});  // a 32-bit sum would be 0
  add("b-upper", "Beta");
  add("unnamed", std::nullopt);  // listed under its UID, and sorted by it
  add("beta-lower", "beta");     // equal to "Beta" but for case: keeps the system's order
  system.hw.setDefaultInputDevice(zed);

  const std::vector<AudioInputDevice> devices = AudioInputDevices::all();
  // "Aardvark Speakers" and "Aaa Empty" drop out for having no input channels. The wrapped 32-bit
  // total of "Aab Wide" is not taken as zero. "unnamed" sorts by its UID among the names.
  const std::vector<AudioInputDevice> expected = {
      {"zed-uid", "Zed", true},      {"wide-streams", "Aab Wide", false},
      {"alpha-uid", "alpha", false}, {"b-upper", "Beta", false},
      {"beta-lower", "beta", false}, {"unnamed", "unnamed", false}};
  EXPECT_EQ(devices, expected);
}

TEST_F(AudioInputDevicesTest, SkipsDevicesWhoseUIDOrConfigurationCannotBeRead) {
  const AudioObjectID noUID = add("hidden", "Hidden");
  system.hw.returnNullString(noUID, kAudioDevicePropertyDeviceUID);
  const AudioObjectID badConfiguration = add("broken", "Broken");
  system.hw.failProperty(badConfiguration, kAudioDevicePropertyStreamConfiguration,
                         kAudioHardwareUnspecifiedError);
  const AudioObjectID badSize = add("broken-size", "Broken size");
  system.hw.failProperty(badSize, kAudioDevicePropertyStreamConfiguration,
                         kAudioHardwareUnspecifiedError, true);
  // A null UID, a failed configuration read and a failed configuration size query each drop only
  // that device.
  EXPECT_EQ(listedUIDs(), std::vector<std::string>{"mic-uid"});
}

TEST_F(AudioInputDevicesTest, WithoutADefaultEveryDeviceIsOrderedByName) {
  add("alpha-uid", "alpha");
  // Failing the microphone's UID read removes it from the list altogether.
  system.hw.failProperty(system.microphone, kAudioDevicePropertyDeviceUID,
                         kAudioHardwareUnspecifiedError);
  // Passing 0 leaves no default input, and a device added afterwards does not become the default.
  system.hw.setDefaultInputDevice(0);
  add("mic2", "Built-in Microphone 2");
  for (const AudioInputDevice& device : AudioInputDevices::all())
    EXPECT_FALSE(device.isDefault) << device.uid;
  EXPECT_EQ(listedUIDs(), (std::vector<std::string>{"alpha-uid", "mic2"}));
  EXPECT_EQ(AudioInputDevices::defaultInputUID(), std::nullopt);
}

TEST_F(AudioInputDevicesTest, AListThatShrankBetweenTheTwoReadsIsCut) {
  add("alpha-uid", "alpha");
  // Only the first two IDs survive the second read, so "alpha-uid", added after the speakers and
  // microphone, is cut.
  system.hw.shrinkListAfterSizeQuery(kAudioHardwarePropertyDevices,
                                     2);  // speakers and microphone remain
  EXPECT_EQ(listedUIDs(), std::vector<std::string>{"mic-uid"});
  system.hw.failProperty(kAudioObjectSystemObject, kAudioHardwarePropertyDevices,
                         kAudioHardwareUnspecifiedError);
  // A failed device-list read yields an empty list rather than an error.
  EXPECT_TRUE(AudioInputDevices::all().empty());
}

TEST_F(AudioInputDevicesTest, ResolvesRequestsToInputDevicesThatExist) {
  add("alpha-uid", "alpha");
  add("speaker-only", "Speaker", {});
  struct Case {
    const char* name;
    std::optional<std::string> requested;
    std::optional<std::string> resolved;
  };
  // A missing request and an empty string both mean the default. A lookup must match the UID
  // exactly, including case, and name a device that has input channels.
  const Case cases[] = {
      {"none asked: the default", std::nullopt, "mic-uid"},
      {"empty: the default, not a lookup", "", "mic-uid"},
      {"an input device", "alpha-uid", "alpha-uid"},
      {"case differs", "ALPHA-UID", std::nullopt},
      {"no input channels", "speaker-only", std::nullopt},
      {"unknown", "gone", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AudioInputDevices::resolve(c.requested), c.resolved);
  }
  system.hw.setDefaultInputDevice(0);
  // With no default input, asking for the default resolves to nothing.
  EXPECT_EQ(AudioInputDevices::resolve(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quorvane
