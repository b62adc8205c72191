// The Linux backend of Clock: the wall clock for now(), Asio's steady timer for waits.
#pragma once

#include "Platform/Dispatch/Clock.hpp"

namespace quorvane {

class SystemClock final : public Clock {
 public:
  Date now() const override;

 private:
  Task<void> doSleep(double seconds) override;
};

}  // namespace quorvane
