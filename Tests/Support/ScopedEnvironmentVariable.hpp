// Sets or unsets one environment variable for the scope's lifetime, then restores what was there.
// Tests only; not thread-safe (the environment never is).
#pragma once

#include <optional>
#include <string>

namespace quorvane::test {

class ScopedEnvironmentVariable {
 public:
  // An absent value unsets the variable.
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  const std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace quorvane::test
