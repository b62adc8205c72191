// Counts what real-time code must never do: this test binary replaces the global allocation
// functions and interposes pthread_mutex_lock, and while a RealtimeDiscipline::Watch lives, every
// allocation and every lock taken inside a coreaudio::RealtimeScope (an IO cycle, an engine tap
// call) is counted.
#pragma once

#include <cstdint>

namespace quorvane::test {

class RealtimeDiscipline {
 public:
  class Watch {
   public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    [[nodiscard]] std::uint64_t allocations() const;
    [[nodiscard]] std::uint64_t locks() const;
  };
};

}  // namespace quorvane::test
