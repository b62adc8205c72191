// The presentation context of sign-in tests: answers every session with the window it holds
// (a plain window unless a test gives another, or null to refuse) and counts how often it was
// asked.
#pragma once

#include <memory>

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AuthenticationServices/ASWebAuthenticationSession.hpp"

namespace quorvane::test {

class FakePresentationContext final
    : public authservices::ASWebAuthenticationPresentationContextProviding {
 public:
  authservices::ASPresentationAnchor presentationAnchor(
      authservices::ASWebAuthenticationSession&) override {
    ++asked;
    return anchor;
  }

  authservices::ASPresentationAnchor anchor =
      appkit::NSWindow::create(appkit::NSRect(0, 0, 400, 300), appkit::NSWindowStyleMask::titled);
  int asked = 0;
};

}  // namespace quorvane::test
