// The generated account that the development server serves, so the application has something real
// to show and record against without a service: three upcoming meetings placed relative to the
// server's start (one about 90 s away with a join link, one already linked to a meeting, one that
// must be recorded in the browser), the server preferences, recent shares, a pre-meeting brief per
// meeting, capture preparation, calendar drafts and a dictation configuration (switched off).
//
// Answers are built from the client's own contract records, so they always decode as the client
// expects. Every answer is computed when the request arrives (minutes until start, generation
// time). Threads: the responders run on the service's threads; the state they share is guarded
// inside.
#pragma once

#include "FakeService/FakeQuorvaneService.hpp"
#include "Platform/Foundation/Date.hpp"
#include "QuorvaneApp/Service/MacAPIContracts.hpp"

#include <vector>

namespace quorvane::test {

class DevelopmentData {
 public:
  static constexpr double kFirstMeetingDelaySeconds = 90;

  // The upcoming meetings for a server that started at `launch`.
  static std::vector<MacUpcomingEventDTO> upcomingEvents(Date launch);

  // Replaces the defaults of the web application's routes on `service` with the generated account.
  // `now` gives the time of each answer.
  static void install(FakeQuorvaneService& service, Date launch, Date (*now)() = &Date::now);
};

}  // namespace quorvane::test
