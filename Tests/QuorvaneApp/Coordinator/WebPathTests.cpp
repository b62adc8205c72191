// Ids from the service always stay inside their one path segment.
#include "QuorvaneApp/Coordinator/WebPath.hpp"

#include <gtest/gtest.h>

#include "Platform/Foundation/URL.hpp"

namespace quorvane {
namespace {

TEST(WebPath, AnIdStaysInItsSegmentWhateverItHolds) {
  struct Case {
    std::string id;
    std::string meetingPath;
  };
  const Case cases[] = {
      {"6f1d3c4e-2a5b-4c7d-8e9f-0a1b2c3d4e5f", "/meetings/6f1d3c4e-2a5b-4c7d-8e9f-0a1b2c3d4e5f"},
      {"a/../../settings", "/meetings/a%2F%2E%2E%2F%2E%2E%2Fsettings"},
      {"..", "/meetings/%2E%2E"},
      {"x?tab=billing#top", "/meetings/x%3Ftab%3Dbilling%23top"},
      {"a b%c", "/meetings/a%20b%25c"},
      {"caf\xC3\xA9", "/meetings/caf%C3%A9"},
      {"", "/meetings/"},
  };
  const URL base = *URL::fromString("https://app.example.com/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(WebPath::meeting(c.id), c.meetingPath);
    const std::optional<URL> resolved = base.resolving(WebPath::meeting(c.id));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path(), "/meetings/" + c.id);
  }
  EXPECT_EQ(WebPath::share("s/1"), "/shares/s%2F1");
}

}  // namespace
}  // namespace quorvane
