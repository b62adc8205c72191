// The default preset runs each benchmark once with --benchmark_min_time=0 (see CMakeLists.txt), to
// show that it runs; a benchmark that sizes its own work keeps that pass short.
#pragma once

#include <algorithm>
#include <string_view>

namespace quorvane::bench {

inline bool isMinimalPass(int argc, char** argv) {
  return std::any_of(argv + 1, argv + argc, [](const char* argument) {
    return std::string_view(argument) == "--benchmark_min_time=0";
  });
}

}  // namespace quorvane::bench
