#include <gtest/gtest.h>

#include "Utf8Output.h"

namespace {

TEST(Utf8Output, OnlyTheTrackPartIsConverted) {
  // Code page 866 "Привет" in the middle; the prefix's bytes are kept as they are.
  const Text line("\xD0\x96: \x8F\xE0\xA8\xA2\xA5\xE2 - ok!");
  EXPECT_EQ(TrackLineAsUtf8(line, 4, 12), "\xD0\x96: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 - ok!");
  // Box drawing and symbols of the upper half convert too.
  EXPECT_EQ(TrackLineAsUtf8(Text("\xC4\xFC\xF8"), 0, 3), "\xE2\x94\x80\xE2\x84\x96\xC2\xB0");
}

TEST(Utf8Output, ACharacterSplitAtTheEndIsDropped) {
  struct Case {
    std::string bytes, kept;
  } cases[] = {
      {"abc", "abc"},
      {"ab\xD0", "ab"},
      {"ab\xD0\x96", "ab\xD0\x96"},
      {"ab\xE2\x94", "ab"},
      {"ab\xE2\x94\x80", "ab\xE2\x94\x80"},
      {"ab\xF0\x9F\x8E", "ab"},
      {"ab\xF0\x9F\x8E\xB5", "ab\xF0\x9F\x8E\xB5"},
      {"\x80\x80", "\x80\x80"},  // stray continuation bytes are no character start
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutSplitCharacter(c.bytes), c.kept) << testing::PrintToString(c.bytes);
}

}  // namespace
