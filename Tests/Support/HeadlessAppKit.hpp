// One test's headless desktop: a main loop under a manual clock, the application over it with a
// scripted modal responder, and a recording workspace as the shared one. The screens, the pointer
// and the appearance start as the process default and are put back when the test ends. Declare it
// before the windows and controllers of the test.
#pragma once

#include <memory>

#include "Platform/AppKit/NSApplication.hpp"
#include "Support/FakeWorkspace.hpp"
#include "Support/GeometryPrinting.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/ScriptedModalResponder.hpp"

namespace quorvane::test {

class HeadlessAppKit {
 public:
  HeadlessAppKit();
  ~HeadlessAppKit();
  HeadlessAppKit(const HeadlessAppKit&) = delete;
  HeadlessAppKit& operator=(const HeadlessAppKit&) = delete;

  MainLoopHarness harness;
  std::shared_ptr<ScriptedModalResponder> responder = std::make_shared<ScriptedModalResponder>();
  std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
  std::shared_ptr<appkit::NSApplication> app;
};

}  // namespace quorvane::test
