// The failure vocabulary of the realtime speech-to-text service: which reported failures end a
// dictation take, the message the user reads for each, and which are fatal. Pure functions and
// constants; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct RedariFailure {
  // One failure worth reporting: the service's failure code and its error text ("" when none).
  struct Notice {
    std::string type;
    std::string detail;

    // The user-facing text: the table's message for the code, else "Dictation failed (<code>).".
    std::string message() const;
    // The code cannot succeed by retrying: sign-in, quota, terms, and requests the service refuses.
    bool isFatal() const;

    bool operator==(const Notice&) const = default;
  };

  // A notice for a known code, or for any other code that carries error text; absent for no code,
  // an empty one, the ignored "insufficient_audio_activity" and "commit_throttled", and an unknown
  // code without text.
  static std::optional<Notice> parse(std::optional<std::string_view> type,
                                     std::optional<std::string_view> error);
  // The service refused the request because of its keyterms.
  static bool isKeytermRefusal(std::string_view type, std::string_view detail);
};

}  // namespace quorvane
