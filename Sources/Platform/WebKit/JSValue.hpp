// A value as it crosses between page script and native code: the Foundation JSON value, whose
// Booleans and numbers stay apart (true is not 1), as they do when the web view hands a posted
// message to native code.
#pragma once

#include "Platform/Foundation/JSONValue.hpp"

namespace quorvane::webkit {

using JSValue = quorvane::JSONValue;

}  // namespace quorvane::webkit
