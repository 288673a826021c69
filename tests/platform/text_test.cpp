// Character-set conversion: GBK text as the service holds it, to and from UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

// "数据" in GBK and in UTF-8, written as bytes so the test does not depend on the compiler's
// execution character set.
const std::string kGbk = "\xCA\xFD\xBE\xDD";
const std::string kUtf8 = "\xE6\x95\xB0\xE6\x8D\xAE";

TEST(Text, GbkRoundTripsThroughUtf8) {
  std::string utf8, back;
  ASSERT_EQ(platform::convertText("UTF-8", "GBK", "A" + kGbk + "z", &utf8, false), 0);
  EXPECT_EQ(utf8, "A" + kUtf8 + "z");
  ASSERT_EQ(platform::convertText("GBK", "UTF-8", utf8, &back, false), 0);
  EXPECT_EQ(back, "A" + kGbk + "z");
}

TEST(Text, BytesThatDoNotConvert) {
  std::string out;
  std::string broken = "A\xFF" + kGbk;
  EXPECT_EQ(platform::convertText("UTF-8", "GBK", broken, &out, false), -1);
  ASSERT_EQ(platform::convertText("UTF-8", "GBK", broken, &out, true), 0);
  EXPECT_EQ(out, "A\xEF\xBF\xBD" + kUtf8);
  EXPECT_EQ(platform::convertText("NO-SUCH-SET", "GBK", kGbk, &out, true), -1);
}

// The cut never parts a lead byte from its trail byte; a lead byte with nothing after it
// counts alone.
TEST(Text, GbkPrefixLengthKeepsCharactersWhole) {
  struct Case {
    std::string text;
    size_t limit, expected;
  } cases[] = {
      {"abc", 10, 3}, {"abc", 2, 2}, {kGbk, 4, 4},         {kGbk, 3, 2},
      {kGbk, 1, 0},   {"", 5, 0},    {"a" + kGbk, 2, 1},   {"ab\xCA", 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::gbkPrefixLength(c.text.c_str(), c.limit), c.expected)
        << "limit " << c.limit << " text size " << c.text.size();
  }
}

}  // namespace
