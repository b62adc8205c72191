/*
 * Checks that the permission probe answers granted only when the simulated hardware both permits
 * system audio and returns a tap object, and denied otherwise. It also checks that no probe leaves
 * anything running, and what tap description a probe hands to the hardware.
 */
#include "QuorvaneCaptureKit/SystemAudioPermission.hpp"

#include <gtest/gtest.h>

#include "SimulatedAudioSystem.hpp"

namespace quorvane {
namespace {

using namespace coreaudio;
using Hardware = SimulatedAudioHardware;

TEST(SystemAudioPermission, AnswersWhetherAThrowAwayGlobalTapCanBeMade) {
  struct Case {
    const char* name;
    std::function<void(Hardware&)> arrange;
    MacPermissionStatus answer;
  };
  const Case cases[] = {
      {"permitted", [](Hardware&) {}, MacPermissionStatus::granted},
      {"not permitted", [](Hardware& hw) { hw.setSystemAudioPermitted(false); },
       MacPermissionStatus::denied},
      {"unimplemented", [](Hardware& hw) { hw.failNext(Hardware::Call::createProcessTap, -4); },
       MacPermissionStatus::denied},
      {"no tap id", [](Hardware& hw) { hw.succeedWithoutObject(Hardware::Call::createProcessTap); },
       MacPermissionStatus::denied},
  };
  // Each case builds its own simulated system, so a fault that one arrange step injects cannot
  // reach the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimulatedAudioSystem system;
    c.arrange(system.hw);
    EXPECT_EQ(SystemAudioPermission::probe(), c.answer);
    // This holds on failure too: a denied probe must not leave behind a tap or a thread.
    EXPECT_TRUE(system.nothingAlive());
  }
  // With no fault arranged, the probe's single tap description is recorded for inspection.
  test::SimulatedAudioSystem system;
  (void)SystemAudioPermission::probe();
  ASSERT_EQ(system.hw.tapDescriptions().size(), 1u);
  const CATapDescription probe = system.hw.tapDescriptions().front();
  EXPECT_EQ(probe.kind, CATapDescription::Kind::stereoGlobalTapButExcludeProcesses);
  EXPECT_TRUE(probe.processes.empty());
  EXPECT_EQ(probe.name, "Quorvane permission probe");
  EXPECT_TRUE(probe.isPrivate);
  EXPECT_EQ(probe.muteBehavior, CATapMuteBehavior::unmuted);
}

}  // namespace
}  // namespace quorvane
