// The capture rig's own helpers: one that finds nothing fails the running test and hands back an
// empty value, so the binary goes on to the tests after it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "CaptureRig.hpp"

namespace quorvane {
namespace {

TEST(CaptureRigTest, TheLastPrepareRequestFailsTheTestWhenNoneWasMade) {
  test::CaptureRig rig;
  MacPrepareCaptureRequest request;
  request.idempotencyKey = "left over";
  EXPECT_NONFATAL_FAILURE(request = rig.lastPrepareRequest(), "no prepare request was made");
  EXPECT_EQ(request, MacPrepareCaptureRequest{});
}

}  // namespace
}  // namespace quorvane
