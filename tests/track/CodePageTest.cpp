/*
 * Checks how tag bytes of unknown encoding become readable text. The two conversion tables to code
 * page 866 are compared with iconv, apart from the bytes where they are meant to differ. The guess
 * between encodings is then tested alone and as used for a whole track, where the byte fields are
 * pooled into one page and the fields are converted with it. The last tests cover decoding to code
 * points, encoding back, lower case and the names of the setting.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include "CodePageGuess.h"
#include "CodePages.h"
#include "TextHelpers.h"
#include "TagTextForLine.h"

namespace {

// What glibc's iconv makes of one byte in `from`, in code page 866; -1 when it cannot.
int IconvToCp866(const char* from, unsigned char byte) {
  // iconv_open takes the target encoding first and the source second.
  iconv_t converter = iconv_open("CP866", from);
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inAt = in;
  char* outAt = out;
  std::size_t inLeft = 1, outLeft = sizeof out;
  const std::size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(converter);
  // Exactly one output byte must have been written, which leaves 7 of the 8; anything else counts
  // as not convertible.
  if (done == static_cast<std::size_t>(-1) || outLeft != sizeof out - 1) return -1;
  return static_cast<unsigned char>(out[0]);
}

TEST(CodePageTables, RussianLettersAgreeWithIconv) {
  for (int byte = 0xC0; byte <= 0xFF; ++byte) {
    EXPECT_EQ(Win1251ToCp866[byte], IconvToCp866("WINDOWS-1251", static_cast<unsigned char>(byte))) << byte;
  }
  // Stops at 0xFE because the table leaves 0xFF unchanged where iconv converts it; the next test
  // covers that byte.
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
    // These four are the only bytes below 0xC0 that the windows-1251 table changes.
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

// The numbers beside the rows are the counts for code page 866, windows-1251 and KOI8-R, in that
// order. Windows-1251 must be strictly ahead of both others: 1, 2, 1 chooses it, but 0, 2, 2 goes
// to KOI8-R and 1, 1, 0 leaves the bytes unchanged.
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

// A title of plain ASCII gives no hint of its own, yet its bytes still go through the table of the
// page chosen for the track. With windows-1251 the tab in "a\tb" becomes a space; with KOI8-R or
// code page 866 it stays. An empty field comes out as "?".
TEST(TagTextForLine, TheFourByteFieldsShareOneGuessAndItsTables) {
  struct Case {
    std::string title, artist, album, comment;
    TagCodePage page;
    std::string wantTitle, wantArtist;
  } cases[] = {
      {"\xCF\xEE\xE5\xEC", "\xCF\xF0\xE8\xE2\xE5\xF2", "", "", TagCodePage::Windows1251,
       "\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2"},
      {"\xF0\xCF\xC5\xCD", "\xF0\xD2\xC9\xD7\xC5\xD4", "", "", TagCodePage::Koi8R,
       "\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2"},
      {"\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2", "", "", TagCodePage::Cp866,
       "\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2"},
      // The album alone decides for an ASCII title.
      {"a\tb", "x", "\xCF\xF0\xE8\xE2\xE5\xF2", "", TagCodePage::Windows1251, "a b", "x"},
      {"a\tb\xA3\xB3\xFF", "", "\xF0\xD2\xC9\xD7\xC5\xD4", "", TagCodePage::Koi8R, "a\tb\xA5\xB3\xFF", "?"},
      {"\xAB" "x\xBB\xB9\xA8\xB8", "", "", "\xF2\xF2\xF2", TagCodePage::Windows1251,
       "\"x\"\xFC\xA8\xB8", "?"},
      {"a\tb", "", "", "", TagCodePage::Cp866, "a\tb", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.title));
    TrackTags tags;
    tags.title.bytes = c.title;
    tags.artist.bytes = c.artist;
    tags.album.bytes = c.album;
    tags.comment.bytes = c.comment;
    // Auto asks for a guess, and a guess of Unchanged is reported as code page 866.
    const TagCodePage page = PageOfByteFields(tags, TagCodePage::Auto);
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(FieldAsCp866(tags.title, TagCodePage::Auto, page, false), c.wantTitle);
    EXPECT_EQ(FieldAsCp866(tags.artist, TagCodePage::Auto, page, false), c.wantArtist);
  }
}

// The flag marks the title as UTF-8. Its high bytes must not sway the guess for the byte fields,
// and its conversion goes through Unicode whatever page is passed. Ё becomes 0xF0 here, although
// the windows-1251 and KOI8-R tables leave that letter alone.
TEST(TagTextForLine, UnicodeFieldsTakeNoPartInTheGuess) {
  TrackTags tags;
  tags.title = TagField{"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", true};  // "Ёлка" in UTF-8
  tags.artist.bytes = "abc";
  EXPECT_EQ(PageOfByteFields(tags, TagCodePage::Auto), TagCodePage::Cp866);
  EXPECT_EQ(FieldAsCp866(tags.title, TagCodePage::Auto, TagCodePage::Cp866, false), "\xF0\xAB\xAA\xA0");
  // A page fixed by the setting is returned as it is, with no guess.
  EXPECT_EQ(PageOfByteFields(tags, TagCodePage::Latin1), TagCodePage::Latin1);
}

// What glibc's iconv makes of one byte in `from`, as a code point; 0 when it cannot.
char32_t IconvToUnicode(const char* from, unsigned char byte) {
  // The byte order is named because plain "UTF-32" makes glibc write a byte order mark before the
  // character, which would break the check for 4 bytes below.
  iconv_t converter = iconv_open("UTF-32LE", from);
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8] = {};
  char* inAt = in;
  char* outAt = reinterpret_cast<char*>(out);
  std::size_t inLeft = 1, outLeft = sizeof out;
  const std::size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1) || outLeft != sizeof out - 4) return 0;
  // Joins the four bytes with the lowest first. The top byte is widened before its shift so that
  // it cannot reach the sign bit of an int.
  return out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
}

TEST(CodePages, EveryByteOfEveryPageAsIconvReadsIt) {
  const struct {
    const char* iconvName;
    TagCodePage page;
  } pages[] = {
      {"CP866", TagCodePage::Cp866},   {"WINDOWS-1251", TagCodePage::Windows1251},
      {"KOI8-R", TagCodePage::Koi8R},  {"ISO-8859-1", TagCodePage::Latin1},
      {"WINDOWS-1252", TagCodePage::Windows1252},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.iconvName);
    // Starts at 1 because IconvToUnicode returns 0 for failure, so a zero byte would look like an
    // unassigned one.
    for (int byte = 1; byte < 256; ++byte) {
      const char32_t expected = IconvToUnicode(page.iconvName, static_cast<unsigned char>(byte));
      const std::u32string decoded = DecodeText(std::string(1, static_cast<char>(byte)), page.page);
      // A byte with no character in its page, such as 0x81 in windows-1252, decodes to a question
      // mark and still yields one character.
      EXPECT_EQ(decoded, std::u32string(1, expected == 0 ? U'?' : expected)) << byte;
      // Code page 866 holds the character exactly when iconv can write it there.
      if (expected != 0) {
        const int inCp866 = IconvToCp866(page.iconvName, static_cast<unsigned char>(byte));
        EXPECT_EQ(EncodeCp866(decoded), inCp866 < 0 ? "?" : std::string(1, static_cast<char>(inCp866))) << byte;
      }
    }
  }
}

// Valid UTF-8 must survive the round trip, and broken input becomes question marks. A cut sequence
// or a surrogate gives one mark for the whole sequence, while C0 and F5 cannot start a character,
// so their bytes are replaced one by one: F5 80 80 80 gives four.
TEST(CodePages, Utf8InAndOut) {
  struct Case {
    std::string bytes, back;
  } cases[] = {
      {"Bj\xC3\xB6rk", "Bj\xC3\xB6rk"},
      {"\xE2\x84\x96 \xF0\x9F\x8E\xB5", "\xE2\x84\x96 \xF0\x9F\x8E\xB5"},
      {"a\xC3", "a?"},                // cut short
      {"\xC0\xAF", "??"},             // an overlong form
      {"\xED\xA0\x80", "?"},         // a surrogate
      {"\xF5\x80\x80\x80", "????"},  // beyond U+10FFFF
      {"\x80x", "?x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeUtf8(DecodeText(c.bytes, TagCodePage::Utf8)), c.back) << testing::PrintToString(c.bytes);
  }
}

TEST(CodePages, LowerCaseAgreesWithTheCodePage866RuleWhereThatRuleActs) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string cp866(1, static_cast<char>(byte));
    const std::string ruled(LowerCaseCp866(Text(cp866)).View());
    // Bytes that the code page 866 rule leaves alone are skipped, because LowerCaseText lowers
    // more letters: 0xF2 is Є, which the byte rule keeps and the Unicode rule changes to є.
    if (ruled == cp866) continue;
    EXPECT_EQ(EncodeCp866(LowerCaseText(DecodeText(cp866, TagCodePage::Cp866))), ruled) << byte;
  }
  // The multiplication sign sits among the Latin capitals but has no lower case, and Ÿ maps down
  // to U+00FF, outside its own block.
  EXPECT_EQ(EncodeUtf8(LowerCaseText(U"ÀÉÖÞ×ŠŒŽŸĄĹŁ ЁЄІЇЎҐ ΑΩ")), "àéöþ×šœžÿąĺł ёєіїўґ αω");
}

// An unknown or empty name means Auto, so a mistyped setting falls back to guessing.
TEST(CodePages, NamesOfTheSetting) {
  EXPECT_EQ(TagCodePageNamed("Windows-1251"), TagCodePage::Windows1251);
  EXPECT_EQ(TagCodePageNamed("KOI8-R"), TagCodePage::Koi8R);
  EXPECT_EQ(TagCodePageNamed("latin-1"), TagCodePage::Latin1);
  EXPECT_EQ(TagCodePageNamed("UTF-8"), TagCodePage::Utf8);
  EXPECT_EQ(TagCodePageNamed("auto"), TagCodePage::Auto);
  EXPECT_EQ(TagCodePageNamed("ebcdic"), TagCodePage::Auto);
  EXPECT_EQ(TagCodePageNamed(""), TagCodePage::Auto);
}

}  // namespace
