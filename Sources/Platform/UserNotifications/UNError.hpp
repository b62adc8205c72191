// The error a notification centre reports through a completion handler when it cannot do what it
// was asked (add a request, ask for authorisation). Callers that await the centre throw it
// unchanged.
#pragma once

#include <exception>
#include <string>

namespace quorvane::usernotifications {

class UNError : public std::exception {
 public:
  enum class Kind {
    notificationsNotAllowed,    // the person has not allowed notifications (denied or not asked)
    notificationInvalidNoDate,  // the request's trigger names no date still to come
  };

  static UNError notificationsNotAllowed();
  static UNError notificationInvalidNoDate();

  Kind kind() const { return kind_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const UNError& other) const { return kind_ == other.kind_; }

 private:
  UNError(Kind kind, std::string description);

  Kind kind_;
  std::string description_;
};

}  // namespace quorvane::usernotifications
