// Event posting for tests: records every event with its target process, can refuse to make an
// event source, and can stand in for the target application (a hook sees each event as it is
// posted, e.g. to read the pasteboard when Command-V arrives). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "Platform/Input/CGEventPoster.hpp"

namespace quorvane::test {

class FakeEventPoster final : public input::CGEventPoster {
 public:
  bool refusesSource = false;
  std::function<void(std::int32_t pid, const input::CGEvent& event)> onPost;
  std::vector<input::CGEventSourceStateID> sources;
  std::vector<std::pair<std::int32_t, input::CGEvent>> posted;

  bool createSource(input::CGEventSourceStateID state) override {
    sources.push_back(state);
    return !refusesSource;
  }
  void postToPid(std::int32_t pid, const input::CGEvent& event) override {
    posted.emplace_back(pid, event);
    if (onPost) onPost(pid, event);
  }
};

}  // namespace quorvane::test
