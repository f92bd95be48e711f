/*
 * Checks the text type that holds a limited number of bytes, 255 for Text. Input beyond the limit
 * is cut from the end without an error, and the stored length decides where the text ends, so a
 * zero byte can be content.
 */
#include <gtest/gtest.h>

#include "BoundedText.h"

namespace {

TEST(BoundedText, AssignmentsAndJoinsKeepTheFirstBytesOfTheirLimit) {
  const std::string long300(300, 'a');
  EXPECT_EQ(Text(long300).Length(), 255u);
  Text joined(std::string(250, 'b'));
  // 250 bytes leave room for 5 more, so the join stops after 01234.
  joined += "0123456789";
  EXPECT_EQ(joined.View(), std::string(250, 'b') + "01234");
  const Text sum = Text(std::string(200, 'c')) + Text(std::string(100, 'd'));
  EXPECT_EQ(sum.View(), std::string(200, 'c') + std::string(55, 'd'));
  const BoundedText<30> field(long300);
  EXPECT_EQ(field.Length(), 30u);
  const BoundedText<4> year("19991");
  EXPECT_EQ(year.View(), "1999");
}

TEST(BoundedText, KeepsZeroBytesAndEndsInOne) {
  const Text text(std::string_view("a\0b", 3));
  EXPECT_EQ(text.Length(), 3u);
  EXPECT_EQ(text.CStr()[3], '\0');
  // Starting full shows that Truncate writes a new zero byte at index 10; without it CStr would
  // run on into the old bytes.
  Text cut(std::string(255, 'x'));
  cut.Truncate(10);
  EXPECT_EQ(std::string(cut.CStr()), std::string(10, 'x'));
}

TEST(BoundedText, DeleteRemovesBytesAndStopsAtTheEnd) {
  Text text("Brask/2 - Song.mp3");
  text.Delete(0, 10);
  EXPECT_EQ(text.View(), "Song.mp3");
  text.Delete(4, 100);
  EXPECT_EQ(text.View(), "Song");
  // A start past the end changes nothing: index 10 lies beyond the 4 bytes left.
  text.Delete(10, 1);
  EXPECT_EQ(text.View(), "Song");
}

}  // namespace
