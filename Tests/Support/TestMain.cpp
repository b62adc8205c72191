// The shared main of every test binary: each process runs in its own PrivateHome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "Support/TestEnvironment.hpp"

namespace {

class PinnedEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { home_ = std::make_unique<quorvane::test::PrivateHome>(); }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<quorvane::test::PrivateHome> home_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PinnedEnvironment);  // gtest takes ownership
  return RUN_ALL_TESTS();
}
