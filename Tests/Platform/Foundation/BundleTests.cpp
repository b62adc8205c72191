/*
 * Checks that Bundle reads an Info.plist and answers objectForInfoDictionaryKey with a
 * PropertyListValue of the plist's own kind, or nullopt. A missing, truncated or non-dictionary
 * file answers nullopt for every key and logs a line naming Info.plist.
 */
#include "Platform/Foundation/Bundle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Foundation/Log.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

TEST(Bundle, AnswersInfoDictionaryValuesOfAnyKind) {
  // A fresh temporary directory per run, so no earlier file can be read by mistake.
  const std::filesystem::path path = test::makeTemporaryDirectory("bundle") / "Info.plist";
  std::ofstream(path) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>app.quorvane.mac</string>
  <key>QRVWebURL</key><string>https://app.example.test</string>
  <key>QRVSupabaseAnonKey</key><string></string>
  <key>CFBundleVersion</key><integer>12</integer>
  <key>LSUIElement</key><true/>
</dict>
</plist>
)";
  const Bundle bundle(path);
  // The identifier must equal Bundle::kMainBundleIdentifier, so the plist string has to match that
  // constant.
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleIdentifier"),
            PropertyListValue(std::string(Bundle::kMainBundleIdentifier)));
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("QRVWebURL"),
            PropertyListValue("https://app.example.test"));
  // An empty string is still a present value, unlike the key that is absent entirely.
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("QRVSupabaseAnonKey"), PropertyListValue(""));
  // An integer element yields an int and the true element yields a bool, not their text.
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), PropertyListValue(12));
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("LSUIElement"), PropertyListValue(true));
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("QRVSupabaseURL"), std::nullopt);
}

TEST(Bundle, MissingOrMalformedInfoPlistAnswersNothing) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("bundle-bad");
  // The document stops mid-dictionary, with no closing tags.
  std::ofstream(folder / "Malformed.plist") << "<plist><dict><key>QRVWebURL</key>";
  // Well-formed, but its root is an array rather than a dictionary.
  std::ofstream(folder / "Array.plist")
      << R"(<plist version="1.0"><array><string>QRVWebURL</string></array></plist>)";
  for (const char* name : {"Absent.plist", "Malformed.plist", "Array.plist"}) {
    SCOPED_TRACE(name);
    const Log::Capture log;
    const Bundle bundle(folder / name);
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("QRVWebURL"), std::nullopt);
    // The expected text is fixed, not the file name, since none of these files is called
    // Info.plist.
    EXPECT_TRUE(log.contains("Info.plist"));
  }
}

}  // namespace
}  // namespace quorvane
