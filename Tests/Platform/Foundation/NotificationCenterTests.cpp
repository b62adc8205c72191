/*
 * Tests NotificationCenter. addObserver returns an Observation token, and the block runs on each
 * post of the matching name until that token is reset. The overload taking a shared owner also
 * stops calling once the owner is gone, and it does not hold the owner. A token may outlive its
 * centre. A removal made by an earlier observer during a post takes effect within that same post.
 */
#include "Platform/Foundation/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quorvane {
namespace {

TEST(NotificationCenter, ObservationEndsWithItsTokenAndSkipsAGoneOwner) {
  NotificationCenter center;
  int plain = 0;
  int owned = 0;
  auto owner = std::make_shared<int>(0);
  std::optional<NotificationCenter::Observation> token =
      center.addObserver("changed", [&] { ++plain; });
  const auto ownedToken = center.addObserver("changed", owner, [&] { ++owned; });
  const auto otherName = center.addObserver("other", [&] { ADD_FAILURE() << "wrong name"; });

  center.post("changed");
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(owned, 1);

  owner.reset();  // the centre never kept the owner alive
  token.reset();
  center.post("changed");
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(owned, 1);
}

TEST(NotificationCenter, TokenOutlivingTheCentreIsHarmless) {
  // Declared outside the block so it is still alive after the centre is destroyed; isActive then
  // reports false, and reset must do no harm.
  NotificationCenter::Observation token;
  {
    NotificationCenter center;
    token = center.addObserver("x", [] {});
    EXPECT_TRUE(token.isActive());
  }
  EXPECT_FALSE(token.isActive());
  token.reset();
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalled) {
  NotificationCenter center;
  std::optional<NotificationCenter::Observation> second;
  int secondCalls = 0;
  const auto first = center.addObserver("x", [&] { second.reset(); });
  second = center.addObserver("x", [&] { ++secondCalls; });
  center.post("x");
  EXPECT_EQ(secondCalls, 0);
}

}  // namespace
}  // namespace quorvane
