/*
 * Checks title recognition and the reduction of a title to the name being played. IsPlayerTitle
 * goes by a case-sensitive prefix alone and ignores what follows it.
 */
#include <gtest/gtest.h>

#include "PlayerProbe.h"

namespace {

using namespace std::string_literals;

TEST(PlayerTitle, OnlyTheExactPrefixCounts) {
  EXPECT_TRUE(IsPlayerTitle("Brask/2"));
  EXPECT_TRUE(IsPlayerTitle("Brask/2 - Song.mp3 [3:41]"));
  EXPECT_TRUE(IsPlayerTitle("Brask/2x"));
  EXPECT_FALSE(IsPlayerTitle("brask/2 - Song.mp3"));
  EXPECT_FALSE(IsPlayerTitle("BRASK/2 - Song.mp3"));
  EXPECT_FALSE(IsPlayerTitle("Brask/"));
  EXPECT_FALSE(IsPlayerTitle(" Brask/2"));
  EXPECT_FALSE(IsPlayerTitle(""));
}

// Ten bytes go from the front whatever they hold, so "Brask/2xyzSong.mp3 [1:00]" still yields
// "Song.mp3". The rear goes from the last space, which is why "[paused 3:41]" leaves "[paused"
// behind. Control characters are trimmed at both ends, but the byte 0xA0 is kept.
TEST(PlayerTitle, ReducedToThePlayingName) {
  struct Case {
    std::string title, name;
  } cases[] = {
      {"Brask/2 - Song.mp3 [3:41]", "Song.mp3"},
      {"Brask/2 - Song.mp3", "Song.mp3"},
      {"Brask/2", ""},
      {"Brask/2 - ", ""},
      {"Brask/2xyzSong.mp3 [1:00]", "Song.mp3"},
      {"Brask/2 - [3:41]", "[3:41]"},
      {"Brask/2 -  [3:41]", ""},
      {"Brask/2 - My Song.mp3 [paused 3:41]", "My Song.mp3 [paused"},
      // The cut counts bytes from the end: a trailing space shifts it by one.
      {"Brask/2 - Song.mp3 [3:41] ", "Song.mp3"},
      {"Brask/2 - Song.mp3 [3:41]  ", "Song.mp3 ["},
      {"Brask/2 - \tSong.mp3\r [3:41]", "Song.mp3"},
      {"Brask/2 - Song.mp3 ]", "Song.mp3"},
      {"Brask/2 - \xA0Song\x01", "\xA0Song"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlayingNameOf(c.title).View(), c.name) << c.title;
  }
}

}  // namespace
