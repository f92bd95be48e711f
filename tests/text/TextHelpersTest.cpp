/*
 * Checks the byte-level text helpers: trimming, lower case in code page 866, splitting into words,
 * path handling and number parsing. Most tests walk a table of inputs and expected results, which
 * records edge cases that callers depend on. Bad input is answered with an empty text, an
 * unchanged text or 0, so these rows also fix what failure looks like.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TextHelpers.h"

namespace {

using namespace std::string_literals;

// Copies by length, so bytes after a zero byte still take part in the comparison, and the copy
// outlives a temporary Text.
std::string S(const Text& text) { return std::string(text.View()); }

// In these rows TrimBlanks removes tabs and spaces, TrimSpaces only spaces, and TrimControls bytes
// from 0x00 to 0x20. Byte 0xA0 stays with all three.
TEST(Trimming, EachFunctionHasItsOwnBlanks) {
  struct Case {
    std::string input, blanks, spaces, controls;
  } cases[] = {
      {"\ta \t", "a", "\ta \t", "a"},
      {"  a b  ", "a b", "a b", "a b"},
      {" \t ", "", "\t", ""},
      {"\r\nx\r\n", "\r\nx\r\n", "\r\nx\r\n", "x"},
      {"\0a\0"s, "\0a\0"s, "\0a\0"s, "a"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
      {"\x01\x1F \x20", "\x01\x1F", "\x01\x1F", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(S(TrimBlanks(c.input)), c.blanks);
    EXPECT_EQ(S(TrimSpaces(c.input)), c.spaces);
    EXPECT_EQ(S(TrimControls(c.input)), c.controls);
  }
}

// The Cyrillic capitals move by two distances: 0x80..0x8F by 0x20, 0x90..0x9F by 0x50, so 0x9F
// becomes 0xEF. 0xF0 becomes 0xF1, but 0xF2, 0xF4 and 0xF6 stay as they are.
TEST(LowerCaseCp866, MapsLatinAndCyrillicCapitalsOnly) {
  struct Case {
    unsigned char in, out;
  } cases[] = {
      {'A', 'a'}, {'Z', 'z'},   {'a', 'a'},   {'@', '@'},   {'[', '['},   {0x80, 0xA0},
      {0x8F, 0xAF}, {0x90, 0xE0}, {0x9F, 0xEF}, {0xF0, 0xF1}, {0xA0, 0xA0}, {0xE0, 0xE0},
      {0xF1, 0xF1}, {0xF2, 0xF2}, {0xF4, 0xF4}, {0xF6, 0xF6}, {0xFF, 0xFF}, {0x00, 0x00},
  };
  for (const Case& c : cases) {
    // Built by count, so the 0x00 row is a text of one byte and not an empty one.
    const Text lower = LowerCaseCp866(std::string(1, static_cast<char>(c.in)));
    EXPECT_EQ(lower.At(0), c.out) << "byte " << int{c.in};
  }
  EXPECT_EQ(S(LowerCaseCp866("Scan.Interval")), "scan.interval");
}

// Words count from 1, and a run of delimiters separates only once: "a;;b;" has the two words a and
// b. Number 0 or one past the last word gives an empty text.
TEST(Words, ExtractAndCountFollowTheDelimiterSet) {
  struct Case {
    std::string text;
    const ByteSet* set;
    std::uint8_t n;
    std::string word;
  } cases[] = {
      {"  key  value", &kSpaceOnly, 1, "key"},
      {"  key  value", &kSpaceOnly, 2, "value"},
      {"  key  value", &kSpaceOnly, 0, ""},
      {"  key  value", &kSpaceOnly, 3, ""},
      {"; comment", &kSemicolon, 1, " comment"},
      {"a;;b;", &kSemicolon, 2, "b"},
      {"key\tvalue", &kTabAndSpace, 2, "value"},
      {"key\tvalue", &kSpaceOnly, 1, "key\tvalue"},
      {"", &kSpaceOnly, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " #" + std::to_string(c.n));
    EXPECT_EQ(S(ExtractWord(c.n, c.text, *c.set)), c.word);
  }
  EXPECT_EQ(WordCount("  key  value", kSpaceOnly), 2);
  EXPECT_EQ(WordCount("", kSpaceOnly), 0);
  EXPECT_EQ(WordCount(";;;", kSemicolon), 0);
  EXPECT_EQ(WordCount("a;;b;", kSemicolon), 2);
  EXPECT_EQ(WordCount("   ", kSpaceOnly), 0);
}

TEST(Words, AByteSetCanHoldAnyValue) {
  const ByteSet set{0x00, 0xFF};
  EXPECT_TRUE(set.Contains(0x00));
  EXPECT_TRUE(set.Contains(0xFF));
  EXPECT_FALSE(set.Contains(0x7F));
  // The literal is split because a hex escape would otherwise take the following c as another
  // digit.
  EXPECT_EQ(S(ExtractWord(2, "a\0b\xFF" "c"s, set)), "b");
}

TEST(Paths, AddBackslash) {
  EXPECT_EQ(S(AddBackslash("C:\\MUSIC")), "C:\\MUSIC\\");
  EXPECT_EQ(S(AddBackslash("C:\\MUSIC\\")), "C:\\MUSIC\\");
  EXPECT_EQ(S(AddBackslash("")), "");
  const std::string full(255, 'x');
  // A text already 255 bytes long has no room for the backslash and comes back unchanged.
  EXPECT_EQ(S(AddBackslash(full)), full);
  EXPECT_EQ(S(AddBackslash(std::string(254, 'x'))), std::string(254, 'x') + "\\");
}

// The path is cut after its last backslash, colon or zero byte; a slash does not separate, so
// "C:/MUSIC/vodiru.ctl" gives "C:". A backslash at the cut is dropped unless it comes first or
// follows a colon, because "C:" and "C:\" are different places.
TEST(Paths, FileDirectory) {
  struct Case {
    std::string path, directory;
  } cases[] = {
      {"C:\\MUSIC\\vodiru.ctl", "C:\\MUSIC"},
      {"C:\\vodiru.ctl", "C:\\"},
      {"C:vodiru.ctl", "C:"},
      {"vodiru.ctl", ""},
      {"\\vodiru.ctl", "\\"},
      {"CFG\\vodiru.ctl", "CFG"},
      {"C:\\MUSIC\\", "C:\\MUSIC"},
      {"C:/MUSIC/vodiru.ctl", "C:"},
      {"C:\\x", "C:\\"},
      {"C:\\DIR\\x", "C:\\DIR"},
      {"ab\0cd"s, "ab\0"s},
      {"\\opt\\vodiru\\bin\\vodiru.ctl", "\\opt\\vodiru\\bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(FileDirectory(c.path)), c.directory) << c.path;
}

TEST(Paths, FileExistsForFilesAndDirectoriesOnly) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  EXPECT_TRUE(FileExists(SystemPath(dir / "file")));
  EXPECT_TRUE(FileExists(SystemPath(dir.Path())));
  EXPECT_TRUE(FileExists(dir / "file"));  // a "/" passes through unchanged
  EXPECT_FALSE(FileExists(SystemPath(dir / "missing")));
  EXPECT_FALSE(FileExists(SystemPath(dir / "missing\\deeper")));
  EXPECT_FALSE(FileExists(""));
  // The path ends at its first zero byte.
  EXPECT_TRUE(FileExists(SystemPath(dir / "file") + "\0garbage"s));
}

// Leading spaces, one sign and a $ for hexadecimal are accepted. Hexadecimal may fill 32 bits, so
// $FFFFFFFF is -1, while decimal digits must fit 2147483647 before the sign applies, which turns
// -2147483648 into 0. A result of 0 therefore does not tell a real zero from bad text.
TEST(StrToIntOrZero, AcceptsOnlyWellFormedNumbers) {
  struct Case {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {"", 0},
      {"1000", 1000},
      {"   1000", 1000},
      {"+25", 25},
      {"-25", -25},
      {"007", 7},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"$00000000FF", 255},
      {"$100000000", 0},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"2147483648", 0},
      {"-2147483648", 0},
      {"99999999999999999999", 0},
      {"1000 ", 0},
      {"\t1000", 0},
      {"1e3", 0},
      {"0x10", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"   ", 0},
      {"+-1", 0},
      {"1.5", 0},
      {"$G", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToIntOrZero(c.text), c.value) << "\"" << c.text << "\"";
}

}  // namespace
