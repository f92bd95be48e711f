/*
 * Checks that text cut at a byte limit loses an unfinished last UTF-8 character: E2 94 lacks its
 * third byte and is dropped, while E2 94 80 is complete and stays.
 */
#include <gtest/gtest.h>

#include "CodePages.h"

namespace {

TEST(Utf8Cut, ACharacterSplitAtTheEndIsDropped) {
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
