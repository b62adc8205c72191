// A bridge request as the shared page-call fixture describes it: its wire kind and, under the
// fixture's key names, its payload. The C++ bridge tests and the browser test's driver compare
// requests through it.
#pragma once

#include "Platform/WebKit/JSValue.hpp"
#include "QuorvaneApp/WebShell/WebBridge.hpp"

namespace quorvane::test {

webkit::JSValue describe(const WebBridge::Request& request);

}  // namespace quorvane::test
