/*
 * Checks rectangle arithmetic: intersection taken from either side, union, overlap tests and
 * containment. The null rectangle is the result of no overlap and leaves a union unchanged. Edges
 * are half-open, so rectangles that only touch do not intersect, and points on the far edges count
 * as outside.
 */
#include "Platform/CoreGraphics/CGGeometry.hpp"

#include <gtest/gtest.h>

#include "Support/GeometryPrinting.hpp"

namespace quorvane::cg {
namespace {

TEST(CGRectOperations, IntersectionUnionAndContainment) {
  const CGRect a(0, 0, 10, 10);
  struct Case {
    const char* name;
    CGRect other;
    CGRect intersection;
    CGRect unionRect;
  };
  const Case cases[] = {
      {"overlap", CGRect(5, 5, 10, 10), CGRect(5, 5, 5, 5), CGRect(0, 0, 15, 15)},
      {"inside", CGRect(2, 3, 4, 5), CGRect(2, 3, 4, 5), a},
      {"disjoint", CGRect(20, 20, 1, 1), CGRect::null(), CGRect(0, 0, 21, 21)},
      {"touching edge", CGRect(10, 0, 5, 5), CGRect::null(), CGRect(0, 0, 15, 10)},
      {"negative size", CGRect(15, 15, -10, -10), CGRect(5, 5, 5, 5), CGRect(0, 0, 15, 15)},
      {"null", CGRect::null(), CGRect::null(), a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.intersection(c.other), c.intersection);
    EXPECT_EQ(c.other.intersection(a), c.intersection);
    EXPECT_EQ(a.unionWith(c.other), c.unionRect);
    // intersects must be true exactly when the intersection is not null, so the touching-edge case
    // answers false.
    EXPECT_EQ(a.intersects(c.other), !c.intersection.isNull());
  }
}

TEST(CGRectOperations, NullEmptyAndHalfOpenContainment) {
  EXPECT_TRUE(CGRect::null().isNull());
  EXPECT_TRUE(CGRect::null().isEmpty());
  EXPECT_TRUE(CGRect(3, 3, 0, 5).isEmpty());
  // A rectangle with a zero side is empty but still has a position, unlike the null rectangle.
  EXPECT_FALSE(CGRect(3, 3, 0, 5).isNull());
  EXPECT_FALSE(CGRect(0, 0, 1, 1).isEmpty());

  const CGRect r(0, 0, 10, 10);
  struct Case {
    CGPoint point;
    bool inside;
  };
  const Case points[] = {{{0, 0}, true},   {{9.999, 9.999}, true}, {{10, 5}, false},
                         {{5, 10}, false}, {{-0.001, 5}, false}};
  for (const Case& c : points) {
    SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y);
    EXPECT_EQ(r.contains(c.point), c.inside);
  }
  // An empty rectangle holds no point, not even its own origin.
  EXPECT_FALSE(CGRect(0, 0, 0, 10).contains(CGPoint{0, 0}));
  EXPECT_TRUE(r.contains(CGRect(0, 0, 10, 10)));
  EXPECT_FALSE(r.contains(CGRect(5, 5, 10, 1)));
  EXPECT_FALSE(r.contains(CGRect::null()));
  // Insetting takes the amount off both sides: 10 − 2×2 = 6 wide and 10 − 2×3 = 4 tall.
  EXPECT_EQ(r.insetBy(2, 3), CGRect(2, 3, 6, 4));
  EXPECT_EQ(r.offsetBy(1, -1), CGRect(1, -1, 10, 10));
}

}  // namespace
}  // namespace quorvane::cg
