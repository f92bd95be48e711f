#include <gtest/gtest.h>

#include <iconv.h>

#include "CodePageGuess.h"

namespace {

// What glibc's iconv makes of one byte in `from`, in code page 866; -1 when it cannot.
int IconvToCp866(const char* from, unsigned char byte) {
  iconv_t converter = iconv_open("CP866", from);
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inAt = in;
  char* outAt = out;
  std::size_t inLeft = 1, outLeft = sizeof out;
  const std::size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1) || outLeft != sizeof out - 1) return -1;
  return static_cast<unsigned char>(out[0]);
}

TEST(CodePageTables, RussianLettersAgreeWithIconv) {
  for (int byte = 0xC0; byte <= 0xFF; ++byte) {
    EXPECT_EQ(Win1251ToCp866[byte], IconvToCp866("WINDOWS-1251", static_cast<unsigned char>(byte))) << byte;
  }
  for (int byte = 0xC0; byte <= 0xFE; ++byte) {
    EXPECT_EQ(Koi8rToCp866[byte], IconvToCp866("KOI8-R", static_cast<unsigned char>(byte))) << byte;
  }
}

TEST(CodePageTables, TheDeliberateDeparturesFromIconv) {
  // windows-1251: TAB, the angle quotes and the numero sign change; the rest of 0x80..0xBF,
  // Ё and ё among it, stays even where code page 866 has the character elsewhere.
  EXPECT_EQ(Win1251ToCp866[0x09], 0x20);
  EXPECT_EQ(Win1251ToCp866[0xAB], 0x22);
  EXPECT_EQ(Win1251ToCp866[0xBB], 0x22);
  EXPECT_EQ(Win1251ToCp866[0xB9], 0xFC);
  EXPECT_EQ(IconvToCp866("WINDOWS-1251", 0xB9), 0xFC);
  EXPECT_EQ(IconvToCp866("WINDOWS-1251", 0xA8), 0xF0);
  for (int byte = 0; byte < 0xC0; ++byte) {
    if (byte == 0x09 || byte == 0xAB || byte == 0xBB || byte == 0xB9) continue;
    EXPECT_EQ(Win1251ToCp866[byte], byte) << byte;
  }
  // KOI8-R: ё becomes е, Ё and Ъ stay, where iconv gives 0xF1, 0xF0 and 0x9A.
  EXPECT_EQ(IconvToCp866("KOI8-R", 0xA3), 0xF1);
  EXPECT_EQ(IconvToCp866("KOI8-R", 0xB3), 0xF0);
  EXPECT_EQ(IconvToCp866("KOI8-R", 0xFF), 0x9A);
  EXPECT_EQ(Koi8rToCp866[0xA3], 0xA5);
  EXPECT_EQ(Koi8rToCp866[0xB3], 0xB3);
  EXPECT_EQ(Koi8rToCp866[0xFF], 0xFF);
  for (int byte = 0; byte < 0xC0; ++byte) {
    if (byte != 0xA3) {
      EXPECT_EQ(Koi8rToCp866[byte], byte) << byte;
    }
  }
}

TEST(GuessCodePage, CountsAndStrictComparisons) {
  struct Case {
    std::string bytes;
    CodePageGuess guess;
  } cases[] = {
      {"", CodePageGuess::Unchanged},
      {"Plain ASCII\t", CodePageGuess::Unchanged},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", CodePageGuess::Windows1251},  // 3, 5, 1
      {"\xF0\xD2\xC9\xD7\xC5\xD4", CodePageGuess::Koi8R},        // 0, 1, 2
      {"\x8F\xE0\xA8\xA2\xA5\xE2", CodePageGuess::Unchanged},    // 6, 2, 0
      {"\xE1\xE0\xE1\xEA\xE0", CodePageGuess::Unchanged},        // 5, 5, 0
      {"\xCC\xCE\xD1\xCA\xC2\xC0", CodePageGuess::Koi8R},        // 0, 0, 4
      {"\xED\xEF\xF3\xEB\xF7\xE1", CodePageGuess::Windows1251},  // 4, 6, 0
      {"\xC1\xE0\xF0", CodePageGuess::Windows1251},              // 1, 2, 1
      {"\xC1\xC2\xF0\xF1", CodePageGuess::Koi8R},                // 0, 2, 2
      {"\xE0\xB0", CodePageGuess::Unchanged},                    // 1, 1, 0
      {"\xC0\xD1\xDF\xB5", CodePageGuess::Unchanged},            // counted nowhere
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuessCodePage(c.bytes), c.guess) << testing::PrintToString(c.bytes);
  }
}

TEST(ConvertTagText, ConvertsTheFourFieldsByOneGuess) {
  struct Case {
    std::string title, artist, album, comment;
    CodePageGuess guess;
    std::string wantTitle, wantArtist;
  } cases[] = {
      {"\xCF\xEE\xE5\xEC", "\xCF\xF0\xE8\xE2\xE5\xF2", "", "", CodePageGuess::Windows1251,
       "\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2"},
      {"\xF0\xCF\xC5\xCD", "\xF0\xD2\xC9\xD7\xC5\xD4", "", "", CodePageGuess::Koi8R,
       "\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2"},
      {"\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2", "", "", CodePageGuess::Unchanged,
       "\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2"},
      // The album alone decides for an ASCII title.
      {"a\tb", "x", "\xCF\xF0\xE8\xE2\xE5\xF2", "", CodePageGuess::Windows1251, "a b", "x"},
      {"a\tb\xA3\xB3\xFF", "", "\xF0\xD2\xC9\xD7\xC5\xD4", "", CodePageGuess::Koi8R, "a\tb\xA5\xB3\xFF", ""},
      {"\xAB" "x\xBB\xB9\xA8\xB8", "", "", "\xF2\xF2\xF2", CodePageGuess::Windows1251,
       "\"x\"\xFC\xA8\xB8", ""},
      {"a\tb", "", "", "", CodePageGuess::Unchanged, "a\tb", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.title));
    TrackInfo track;
    track.Title = c.title;
    track.Artist = c.artist;
    track.Album = c.album;
    track.Comment = c.comment;
    track.Year = "\xD1\xD1\xD1\xD1";
    EXPECT_EQ(ConvertTagText(track), c.guess);
    EXPECT_EQ(track.Title.View(), c.wantTitle);
    EXPECT_EQ(track.Artist.View(), c.wantArtist);
    EXPECT_EQ(track.Year.View(), "\xD1\xD1\xD1\xD1");
  }
}

TEST(ConvertTagText, YearTakesNoPartInTheGuess) {
  TrackInfo track;
  track.Title = "abc";
  track.Year = "\xF0\xF1\xF2\xF3";
  EXPECT_EQ(ConvertTagText(track), CodePageGuess::Unchanged);
}

}  // namespace
