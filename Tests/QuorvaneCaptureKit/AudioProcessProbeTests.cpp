/*
 * Tests the reader for the audio system's process objects. It checks the per-process info it
 * builds, how each unreadable property is handled, and the ProbeError thrown when the process list
 * itself cannot be read. Processes are added to the simulated hardware, which can also fail one
 * property or the next size or data call.
 */
#include "QuorvaneCaptureKit/AudioProcessProbe.hpp"

#include <gtest/gtest.h>

#include "SimulatedAudioSystem.hpp"

// Designated initializers name only the fields a case sets; the rest keep their defaults on
// purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane {
namespace {

using namespace coreaudio;
using Hardware = SimulatedAudioHardware;

TEST(ProbeError, PrintsTheStatusAndItsFourCharacters) {
  // The status prints in decimal, followed by its four bytes as characters, and any byte that is
  // not printable shows as a dot. So -50 prints as four dots, and the zero middle bytes of
  // 0x21000041 print as dots between '!' and 'A'.
  EXPECT_EQ(ProbeError::osStatus(-50, "ProcessObjectList").description(),
            "ProcessObjectList failed: OSStatus -50 ('....')");
  EXPECT_EQ(ProbeError::osStatus(kAudioHardwareUnknownPropertyError, "ProcessObjectList size")
                .description(),
            "ProcessObjectList size failed: OSStatus 2003332927 ('who?')");
  EXPECT_EQ(ProbeError::osStatus(0x21000041, "x").description(),
            "x failed: OSStatus 553648193 ('!..A')");
}

class AudioProcessProbeTest : public ::testing::Test {
 protected:
  test::SimulatedAudioSystem system;
};

TEST_F(AudioProcessProbeTest, ReadsEveryProcessInTheSystemsOrder) {
  const AudioObjectID call = system.hw.addProcess(
      {.pid = 4242, .bundleID = "com.example.call", .runningInput = true, .runningOutput = true});
  const AudioObjectID daemon = system.hw.addProcess({.pid = 77});
  // Processes come back in the order they were added. The fields are object ID, pid, bundle ID,
  // input running and output running.
  const std::vector<AudioProcessInfo> expected = {
      {call, 4242, "com.example.call", true, true},
      {daemon, 77, std::nullopt, false, false},  // no bundle id: a null string
  };
  const std::vector<AudioProcessInfo> all = AudioProcessProbe::all();
  EXPECT_EQ(all, expected);
  // Only a process whose input state reads as true definitely holds the microphone; a false input
  // reads as known, not unknown.
  EXPECT_TRUE(all[0].definitelyHoldsMicrophone());
  EXPECT_FALSE(all[1].definitelyHoldsMicrophone());
  EXPECT_FALSE(all[1].inputStateUnknown());
}

TEST_F(AudioProcessProbeTest, EachUnreadableFieldIsAbsentOnItsOwn) {
  const AudioObjectID process =
      system.hw.addProcess({.pid = 4242, .bundleID = "b", .runningOutput = true});
  for (const AudioObjectPropertySelector selector :
       {kAudioProcessPropertyPID, kAudioProcessPropertyBundleID,
        kAudioProcessPropertyIsRunningInput}) {
    system.hw.failProperty(process, selector, kAudioHardwareUnknownPropertyError);
  }
  const AudioProcessInfo info = AudioProcessProbe::info(process);
  // Each failed property becomes an empty field on its own, while the output flag still reads
  // true.
  EXPECT_EQ(info, (AudioProcessInfo{process, std::nullopt, std::nullopt, std::nullopt, true}));
  EXPECT_TRUE(info.inputStateUnknown());
  EXPECT_FALSE(info.definitelyHoldsMicrophone());
}

TEST_F(AudioProcessProbeTest, ListFailuresNameWhatWasRead) {
  system.hw.addProcess({.pid = 1});
  system.hw.addProcess({.pid = 2});
  // A list that shrinks after its size query gives the shorter ID list without an error.
  system.hw.shrinkListAfterSizeQuery(kAudioHardwarePropertyProcessObjectList, 1);
  EXPECT_EQ(AudioProcessProbe::processObjectIDs().size(), 1u);

  struct Case {
    bool sizeQueryOnly;
    const char* what;
  };
  for (const Case c : {Case{true, "ProcessObjectList size"}, Case{false, "ProcessObjectList"}}) {
    SCOPED_TRACE(c.what);
    Hardware& hw = system.hw;
    if (c.sizeQueryOnly) {
      // failNext fails only the next matching call, so in the second case the size query succeeds
      // and the data read is the one that fails.
      hw.failNext(Hardware::Call::getPropertyDataSize, -50);
    } else {
      hw.failNext(Hardware::Call::getPropertyData, -50);
    }
    try {
      (void)AudioProcessProbe::all();
      ADD_FAILURE() << "listed";
    } catch (const ProbeError& error) {
      EXPECT_EQ(error.status(), -50);
      EXPECT_EQ(error.whatWasRead(), c.what);
    }
  }
}

}  // namespace
}  // namespace quorvane
