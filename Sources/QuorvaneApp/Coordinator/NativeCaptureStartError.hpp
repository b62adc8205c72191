// Why a capture start failed after its manifest was made; the description is what the manifest's
// last error records.
#pragma once

#include <exception>
#include <string>

namespace quorvane {

class NativeCaptureStartError : public std::exception {
 public:
  // Each kind maps to one fixed message.
  enum class Kind { notSignedIn, invalidPreparedCaptureID };

  static NativeCaptureStartError notSignedIn() { return NativeCaptureStartError(Kind::notSignedIn); }
  static NativeCaptureStartError invalidPreparedCaptureID() {
    return NativeCaptureStartError(Kind::invalidPreparedCaptureID);
  }

  Kind kind() const { return kind_; }
  // Any kind other than notSignedIn yields the invalid-id text, and `what` returns the same text
  // per kind.
  std::string description() const {
    return kind_ == Kind::notSignedIn ? "The user is not signed in."
                                      : "The server returned an invalid prepared capture id.";
  }
  // Returns string literals, so the pointer stays valid after the exception object is gone.
  const char* what() const noexcept override {
    return kind_ == Kind::notSignedIn ? "The user is not signed in."
                                      : "The server returned an invalid prepared capture id.";
  }
  // Equality compares only the kind.
  bool operator==(const NativeCaptureStartError& other) const { return kind_ == other.kind_; }

 private:
  // The constructor is private, so instances come only from the two factories.
  explicit NativeCaptureStartError(Kind kind) : kind_(kind) {}
  Kind kind_;
};

}  // namespace quorvane
