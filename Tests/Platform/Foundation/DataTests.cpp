/*
 * Checks that Data writes bytes as base64 in both the standard and the URL-safe alphabet and reads
 * that text back. It also checks that the strict readers give no value for malformed text, and
 * that view, size and empty show the stored bytes. Each table row is traced by its standard text,
 * so a failing row is named in the output.
 */
#include "Platform/Foundation/Data.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane {
namespace {

// Builds 256 bytes running down from 255 to 0, so every byte value appears exactly once in the
// round trips below, including those that map to the alphabet-specific symbols.
Data allByteValues() {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(255 - i));
  return Data(std::move(bytes));
}

TEST(DataBase64, EncodesAndDecodesBothAlphabets) {
  struct Case {
    std::string bytes;
    const char* standard;
    const char* urlSafe;
  };
  // Lengths 0 to 6 cover each remainder of the length modulo 3. One leftover byte gives two
  // padding characters in standard text, two leftover bytes give one, and the URL-safe form drops
  // the padding.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A", "-_8A"},
      {std::string("\0", 1), "AA==", "AA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    const Data data(c.bytes);
    EXPECT_EQ(data.base64EncodedString(), c.standard);
    EXPECT_EQ(data.base64URLEncodedString(), c.urlSafe);
    EXPECT_EQ(Data::fromBase64(c.standard), data);
    EXPECT_EQ(Data::fromBase64URL(c.urlSafe), data);
    EXPECT_EQ(Data::fromBase64URL(c.standard), data);  // padded input is read too
  }
  const Data every = allByteValues();
  EXPECT_EQ(Data::fromBase64(every.base64EncodedString()), every);
  EXPECT_EQ(Data::fromBase64URL(every.base64URLEncodedString()), every);
  // 64 bytes are 21 full groups of three, giving 84 characters, plus one leftover byte that gives
  // two unpadded characters, hence 86. Standard text would be 88.
  EXPECT_EQ(Data(std::string(64, '\xfe')).base64URLEncodedString().size(), 86u);
}

TEST(DataBase64, StrictDecodingRefusesMalformedText) {
  const char* const cases[] = {
      "Zg=",    // length
      "Zg",     // unpadded
      "Zm9vY",  // length
      "Z===",   // three padding characters
      "====",
      "=Zg=",      // padding first
      "Zg==Zg==",  // padding in the middle
      "Zm9v\n",    // line break
      " Zm9v",     // blank
      "Zm9v Yg==",
      "Zm-v",  // URL-safe symbol in standard text
      "Zm_v",      "Zm9\xc3\xa9",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Data::fromBase64(text), std::nullopt);
  }
  // The URL-safe reader tolerates missing padding but still refuses a length that is 1 modulo 4,
  // over-padding, foreign symbols and blanks.
  for (const char* text : {"Z", "Zm9vY", "Zg===", "Zm9v.", "Zm 9v"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Data::fromBase64URL(text), std::nullopt);
  }
}

TEST(DataBase64, ViewShowsTheSameBytes) {
  // The embedded zero byte shows that the length comes from the string and not from a terminator.
  const std::string bytes("a\0b", 3);
  EXPECT_EQ(Data(bytes).view(), bytes);
  EXPECT_EQ(Data(bytes).size(), 3u);
  EXPECT_TRUE(Data().empty());
}

}  // namespace
}  // namespace quorvane
