/*
 * Linux poster: standard() returns a new InertEventPoster that refuses to make any event source,
 * and whose postToPid sends nothing.
 */
#include "Platform/Input/CGEventPoster.hpp"

namespace quorvane::input {
namespace {

class InertEventPoster final : public CGEventPoster {
 public:
  bool createSource(CGEventSourceStateID) override { return false; }
  void postToPid(std::int32_t, const CGEvent&) override {}
};

}  // namespace

std::shared_ptr<CGEventPoster> CGEventPoster::standard() {
  return std::make_shared<InertEventPoster>();
}

}  // namespace quorvane::input
