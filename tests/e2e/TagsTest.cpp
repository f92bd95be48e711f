// Today's tags and Western text through the real daemon's status line: files tagged by real
// tools (tests/data/make-tag-fixtures.sh), and ID3v1 text in each code page, each checked
// against what iconv and mutagen make of the same bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>

#include "DaemonRun.h"

namespace {

const std::string kFixtures = std::string(VODIRU_TEST_DATA) + "/tags/";

// The bytes converted by glibc's iconv, character by character, with "?" for a character that
// the target does not hold.
std::string Iconv(const char* from, const char* to, const std::string& bytes) {
  iconv_t converter = iconv_open(to, from);
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
  std::string out;
  std::string in = bytes;
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  while (inLeft > 0) {
    char buffer[16];
    char* outAt = buffer;
    std::size_t outLeft = sizeof buffer;
    const bool failed = iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1);
    if (failed && errno != E2BIG) {
      if (errno != EILSEQ) break;
      // One character the target lacks: skip its bytes in UTF-8 (or the one byte of a page).
      std::size_t length = 1;
      if (std::string_view(from) == "UTF-8") {
        const auto lead = static_cast<unsigned char>(*inAt);
        length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      }
      out.append(buffer, static_cast<std::size_t>(outAt - buffer));
      out += '?';
      inAt += length;
      inLeft -= std::min(length, inLeft);
      continue;
    }
    out.append(buffer, static_cast<std::size_t>(outAt - buffer));
  }
  iconv_close(converter);
  return out;
}

// What mutagen reads as "artist - title" from a file, or empty without python3-mutagen.
std::string MutagenReading(const std::string& path) {
  ChildProcess python("/usr/bin/python3", {}, "",
                      {"-c",
                       "import sys, mutagen\n"
                       "f = mutagen.File(sys.argv[1], easy=True)\n"
                       "get = lambda k: (f.get(k) or ['?'])[0]\n"
                       "sys.stdout.buffer.write((get('artist') + ' - ' + get('title')).encode())\n",
                       path});
  const ProcessResult result = python.Wait();
  return result.exitCode == 0 ? result.output : "";
}

// The status line the daemon writes for one file under the settings.
std::string LineFor(const std::string& fileName, const std::string& bytes, const std::vector<std::string>& settings) {
  DaemonRun run;
  MakeDirectories(run.Path("music"));
  WriteFile(run.Path("music/" + fileName), bytes);
  run.SetTitles({"Brask/2 - " + fileName + " [0:01]"});
  run.Start({"music"}, settings);
  std::string status;
  WaitUntil([&] {
    status = run.Status();
    return status.find("\r\n") != std::string::npos;
  });
  // Whatever the readers allocated is given back: the memory line stays 0.
  EXPECT_EQ(run.Stop().output, "0\r\n");
  return status.substr(0, status.find("\r\n"));
}

TEST(Tags, TodaysFilesThroughTagLib) {
  struct Case {
    std::string file, line;
  } cases[] = {
      {"lame-id3v2.mp3", "np: Alpha Band - Second Song"},
      {"mutagen-v24-utf8.mp3", "np: Пётр Ильич - Ёлка №1 — і ї є ґ"},
      {"mutagen-v24-utf16.mp3", "np: Пётр Ильич - Ёлка №1 — і ї є ґ"},
      {"eyed3-v23.mp3", "np: Sigur Rós - Hoppípolla"},
      {"flac-vorbis-comment.flac", "np: Déjà Vu - Flac Song"},
      {"ogg-vorbis-comment.ogg", "np: Mötley Crüe - Vorbis Song"},
      {"opus-comment.opus", "np: Ёж - Opus Song"},
      {"mp4-ilst.m4a", "np: Beyoncé - Mp4 Song"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadFile(kFixtures + c.file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(LineFor(c.file, bytes, {"tags.read all", "output.encoding utf-8"}), c.line);
    const std::string mutagen = MutagenReading(kFixtures + c.file);
    if (!mutagen.empty()) {
      EXPECT_EQ("np: " + mutagen, c.line) << "mutagen reads the file otherwise";
    }
    // Code page 866 output: every character it holds as itself, any other as "?".
    EXPECT_EQ(LineFor(c.file, bytes, {"tags.read all"}), Iconv("UTF-8", "CP866", c.line));
    // Without the setting only ID3v1 is read, as always.
    EXPECT_EQ(LineFor(c.file, bytes, {"output.encoding utf-8"}), "np: ? - ?");
  }
}

TEST(Tags, Latin1FramesFollowTheCodePageRule) {
  const std::string file = "v23-latin1-frames-of-cp1251.mp3";
  const std::string bytes = ReadFile(kFixtures + file);
  EXPECT_EQ(LineFor(file, bytes, {"tags.read all", "output.encoding utf-8"}), "np: Кино - Группа крови");
  // Taken at their word, as mutagen takes them, with a fixed Latin-1 page.
  const std::string asLatin1 = LineFor(file, bytes, {"tags.read all", "tags.codepage latin-1", "output.encoding utf-8"});
  EXPECT_EQ(asLatin1, "np: Êèíî - Ãðóïïà êðîâè");
  const std::string mutagen = MutagenReading(kFixtures + file);
  if (!mutagen.empty()) {
    EXPECT_EQ(asLatin1, "np: " + mutagen);
  }
}

TEST(Tags, AFileWithoutTagsIsTitledByItsName) {
  const std::string file = "No Tag At All.mp3";
  const std::string bytes = ReadFile(kFixtures + file);
  EXPECT_EQ(LineFor(file, bytes, {"tags.read all", "output.encoding utf-8"}), "np: ? - No Tag At All");
  EXPECT_EQ(LineFor("Пустой.Файл.mp3", bytes, {"tags.read all", "output.encoding utf-8"}), "np: ? - Пустой.Файл");
  EXPECT_EQ(LineFor(file, bytes, {"output.encoding utf-8"}), "np: ? - ?");
}

// "Ёлочка в лесу №1 іїєґ" in windows-1251: enough Russian letters for the guess, and the
// letters that the guess's tables leave alone.
const std::string kElka = "\xA8\xEB\xEE\xF7\xEA\xE0 \xE2 \xEB\xE5\xF1\xF3 \xB9\x31 \xB3\xBF\xBA\xB4";

// An ID3v1 tag holding the bytes given, in a file of lame's audio.
std::string WithId3v1(const std::string& title, const std::string& artist) {
  return ReadFile(kFixtures + "No Tag At All.mp3") + Mp3Bytes(title, artist).substr(404);
}

TEST(Tags, Id3v1TextUnderEachCodePage) {
  const std::string bjork = "Bj\xF6rk", joga = "J\xF3ga";                        // Latin-1
  const std::string beyonce = "Beyonc\xE9", halo = "Halo \x96 Live";              // windows-1252
  const std::string utf8Bjork = "Bj\xC3\xB6rk";                                    // UTF-8
  const std::string elka = kElka, ezh = "\xA8\xE6";                                 // windows-1251
  const std::string koiElka = "\xB3\xCC\xCB\xC1", koiEzh = "\xB3\xD6";             // KOI8-R
  struct Case {
    std::string title, artist, codepage;
    const char* iconvPage;  // what the expected line is converted from
  } cases[] = {
      {joga, bjork, "latin-1", "ISO-8859-1"},
      {joga, bjork, "LATIN-1", "ISO-8859-1"},
      {halo, beyonce, "windows-1252", "WINDOWS-1252"},
      {"Joga", utf8Bjork, "utf-8", "UTF-8"},
      {elka, ezh, "windows-1251", "WINDOWS-1251"},
      {elka, ezh, "auto", "WINDOWS-1251"},      // the guess, converted straight to UTF-8
      {koiElka, koiEzh, "koi8-r", "KOI8-R"},
      {koiElka, koiEzh, "", "KOI8-R"},           // absent: the guess
      {"\x8F\xE0\xA8\xA2\xA5\xE2", "\xF0\xF1", "cp866", "CP866"},
      {joga, bjork, "no-such-page", "WINDOWS-1251"},  // an unknown value: the guess, here wrong
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepage + " " + c.artist);
    std::vector<std::string> settings = {"output.encoding utf-8"};
    if (!c.codepage.empty()) settings.push_back("tags.codepage " + c.codepage);
    const std::string line = LineFor("Song.mp3", WithId3v1(c.title, c.artist), settings);
    EXPECT_EQ(line, "np: " + Iconv(c.iconvPage, "UTF-8", c.artist + " - " + c.title));
  }
  // Checked by eye as well: the letters code page 866 lacks.
  EXPECT_EQ(LineFor("Song.mp3", WithId3v1(elka, ezh), {"output.encoding utf-8"}), "np: Ёж - Ёлочка в лесу №1 іїєґ");
}

TEST(Tags, CodePage866OutputKeepsTheGuessTablesAndConvertsAFixedPageCompletely) {
  // Auto: the guess's own tables, byte for byte, as always: Ё (0xA8) and the Ukrainian letters
  // stay as they are, № moves.
  EXPECT_EQ(LineFor("Song.mp3", WithId3v1(kElka, "x"), {}),
            "np: x - \xA8\xAB\xAE\xE7\xAA\xA0 \xA2 \xAB\xA5\xE1\xE3 \xFC\x31 \xB3\xBF\xBA\xB4");
  // A fixed page: every character code page 866 holds as itself, any other as "?".
  const std::string fixed = LineFor("Song.mp3", WithId3v1(kElka, "x"), {"tags.codepage windows-1251"});
  EXPECT_EQ(fixed, "np: x - " + Iconv("UTF-8", "CP866", Iconv("WINDOWS-1251", "UTF-8", kElka)));
  EXPECT_EQ(fixed, "np: x - \xF0\xAB\xAE\xE7\xAA\xA0 \xA2 \xAB\xA5\xE1\xE3 \xFC\x31 ?\xF5\xF3?");
}

TEST(Tags, LowerCaseReachesEveryLetter) {
  struct Case {
    std::string title, codepage, line;
  } cases[] = {
      {"\xA8\xCB\xCA\xC0 \xB2\xAF\xAA\xA5", "windows-1251", "np: x - ёлка іїєґ"},
      {"\xC0\xC9\xD6\xDC\xDE", "latin-1", "np: x - àéöüþ"},
      {"\x8A\x8C\x8E\x9F", "windows-1252", "np: x - šœžÿ"},
      {"\xD0\x81\xD0\x96 \xC3\x89", "utf-8", "np: x - ёж é"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepage);
    EXPECT_EQ(LineFor("Song.mp3", WithId3v1(c.title, "X"),
                      {"output.encoding utf-8", "output.lowerize yes", "tags.codepage " + c.codepage}),
              c.line);
  }
  // The letters code page 866 holds lower-case as they always have, in either output.
  EXPECT_EQ(LineFor("Song.mp3", WithId3v1("\x80\x9F\xF0 AZ", "x"), {"output.lowerize yes", "tags.codepage cp866"}),
            "np: x - \xA0\xEF\xF1 az");
  EXPECT_EQ(LineFor("Song.mp3", WithId3v1("\x80\x9F\xF0 AZ", "x"), {"output.lowerize yes", "output.encoding utf-8"}),
            "np: x - аяё az");
}

}  // namespace
