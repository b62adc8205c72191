/*
 * Checks that an audio access request answers at once when the authorization status is already
 * settled, and waits until answerPendingAccessRequests when it is not determined. The status is
 * shared process-wide state, so the fixture puts it back to authorized after each test.
 */
#include "Platform/AVFAudio/AVCaptureDevice.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quorvane::avfaudio {
namespace {

class AVCaptureDeviceTest : public ::testing::Test {
 protected:
  // Runs after every test, so a status set by one test never carries into the next.
  ~AVCaptureDeviceTest() override {
    AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus::authorized);
  }
};

TEST_F(AVCaptureDeviceTest, DeterminedStatusAnswersAtOnce) {
  struct Case {
    AVAuthorizationStatus status;
    bool granted;
  };
  const Case cases[] = {{AVAuthorizationStatus::authorized, true},
                        {AVAuthorizationStatus::denied, false},
                        {AVAuthorizationStatus::restricted, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    AVCaptureDevice::setAuthorizationStatusForAudio(c.status);
    std::optional<bool> answer;
    // The handler must run before this call returns, because answer is checked straight after with
    // no loop turn.
    AVCaptureDevice::requestAccessForAudio([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, c.granted);
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForAudio(), c.status);
  }
}

TEST_F(AVCaptureDeviceTest, UndeterminedRequestWaitsForTheAnswer) {
  AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus::notDetermined);
  std::optional<bool> answer;
  std::optional<AVAuthorizationStatus> statusInHandler;
  AVCaptureDevice::requestAccessForAudio([&](bool granted) {
    answer = granted;
    statusInHandler = AVCaptureDevice::authorizationStatusForAudio();
  });
  // An undetermined request must not answer inside the call; it is queued and counted instead.
  EXPECT_FALSE(answer);
  EXPECT_EQ(AVCaptureDevice::pendingAccessRequests(), 1);

  // Answering false records denied before the handler runs, which is why the handler reads denied
  // rather than notDetermined.
  AVCaptureDevice::answerPendingAccessRequests(false);
  EXPECT_EQ(answer, false);
  EXPECT_EQ(statusInHandler, AVAuthorizationStatus::denied);
  EXPECT_EQ(AVCaptureDevice::pendingAccessRequests(), 0);
}

}  // namespace
}  // namespace quorvane::avfaudio
