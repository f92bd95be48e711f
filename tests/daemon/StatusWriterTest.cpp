/*
 * Drives WriteNothingLine and OnFileFound directly and compares the status file byte for byte.
 * Both take their settings from global variables, and they share LastFile, the name handled last,
 * and FileMatched, which reports that a match was seen. OnFileFound skips a name equal to
 * LastFile, while WriteNothingLine clears it, so the order of calls within a test decides whether
 * a line is written.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "ProgramValues.h"
#include "StatusWriter.h"
#include "DaemonRun.h"

namespace {

using namespace std::string_literals;

class StatusWriter : public testing::Test {
 protected:
  // The settings are globals that outlive a test, so each one a test may change is set again here;
  // a new setting needs a line here too.
  void SetUp() override {
    OutputFileName = SystemPath(status());
    OutputPrefix = "np:";
    OutputSuffix = " (mp3)";
    OutputNothing = "silence";
    OutputLowerize = false;
    OutputUtf8 = false;
    OutputAtomic = false;
    LastFile = Text();
    FileMatched = false;
  }
  std::string status() const { return dir / "status.txt"; }
  std::string Song(const std::string& name, const std::string& bytes) {
    WriteFile(dir / name, bytes);
    return SystemPath(dir / name);
  }
  TempDir dir;
};

TEST_F(StatusWriter, LinesWithAndWithoutPrefixAndSuffix) {
  const std::string song = Song("a.mp3", Mp3Bytes("Title", "Artist"));
  struct Case {
    std::string prefix, suffix, nothingLine, trackLine;
  } cases[] = {
      {"np:", " (mp3)", "np: silence (mp3)\r\n", "np: Artist - Title (mp3)\r\n"},
      {"", "", " silence\r\n", " Artist - Title\r\n"},
      {"np:", "", "np: silence\r\n", "np: Artist - Title\r\n"},
      {"", "!", " silence!\r\n", " Artist - Title!\r\n"},
  };
  for (const Case& c : cases) {
    OutputPrefix = c.prefix;
    OutputSuffix = c.suffix;
    WriteNothingLine();
    EXPECT_EQ(ReadFile(status()), c.nothingLine);
    // WriteNothingLine has just cleared LastFile, so the same song counts as new in each round.
    OnFileFound(song);
    EXPECT_EQ(ReadFile(status()), c.trackLine);
    EXPECT_TRUE(FileMatched);
  }
}

// Mp3Bytes takes the title first, while the line shows the artist first: the second song has only
// an artist, so the mark stands after the dash.
TEST_F(StatusWriter, EmptyFieldsBecomeQuestionMarks) {
  OnFileFound(Song("untagged.mp3", "\xFF\xFB\x90\x64" + std::string(500, '\0')));
  EXPECT_EQ(ReadFile(status()), "np: ? - ? (mp3)\r\n");
  OnFileFound(Song("half.mp3", Mp3Bytes("", "Someone")));
  EXPECT_EQ(ReadFile(status()), "np: Someone - ? (mp3)\r\n");
}

// The prefix stays "NP:". Capitals of code page 866 lie at different distances from their small
// letters: 0x8F becomes 0xAF, 0x90 becomes 0xE0 and 0xF0 becomes 0xF1, so adding 0x20 throughout
// would fail.
TEST_F(StatusWriter, LowerizeTouchesOnlyArtistAndTitle) {
  OutputLowerize = true;
  OutputPrefix = "NP:";
  OnFileFound(Song("a.mp3", Mp3Bytes("LOUD \x8F\x90\x88\x82\x85\x92\xF0", "ABC")));
  EXPECT_EQ(ReadFile(status()), "NP: abc - loud \xAF\xE0\xA8\xA2\xA5\xE2\xF1 (mp3)\r\n");
  OnFileFound(Song("b.mp3", Mp3Bytes("", "")));
  EXPECT_EQ(ReadFile(status()), "NP: ? - ? (mp3)\r\n");
}

// The tag bytes are Windows code page 1251, where 0xCF is the letter that code page 866 has at
// 0x8F.
TEST_F(StatusWriter, TagTextIsConvertedToCodePage866) {
  OnFileFound(Song("w.mp3", Mp3Bytes("\xCF\xEE\xE5\xEC", "\xCF\xF0\xE8\xE2\xE5\xF2")));
  EXPECT_EQ(ReadFile(status()), "np: \x8F\xE0\xA8\xA2\xA5\xE2 - \x8F\xAE\xA5\xAC (mp3)\r\n");
}

TEST_F(StatusWriter, LongLinesAreCutTo255BytesBeforeTheLineEnd) {
  OutputPrefix = std::string(200, 'p');
  OutputSuffix = std::string(100, 's');
  OnFileFound(Song("a.mp3", Mp3Bytes("Title", "Artist")));
  // 200 bytes of prefix, 15 of " Artist - Title" and 100 of suffix make 315; the cut leaves 40 of
  // the suffix. CR LF comes on top, 257 bytes in all.
  const std::string expected = (std::string(200, 'p') + " Artist - Title" + std::string(100, 's')).substr(0, 255);
  EXPECT_EQ(ReadFile(status()), expected + "\r\n");
  WriteNothingLine();
  EXPECT_EQ(ReadFile(status()), (std::string(200, 'p') + " silence" + std::string(100, 's')).substr(0, 255) + "\r\n");
}

TEST_F(StatusWriter, TheSameFileInAnyLetterCaseIsNotWrittenAgain) {
  const std::string song = Song("\x80song.mp3", Mp3Bytes("Title", "Artist"));
  OnFileFound(song);
  // Marks the file so that another write would show, even one with the same line.
  WriteFile(status(), "kept\r\n");
  FileMatched = false;
  std::string otherCase = song;
  for (char& byte : otherCase) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 0x20);
  }
  // 0x80 and 0xA0 are the capital and small form of one letter in code page 866, so comparing only
  // ASCII letters without case would not be enough.
  otherCase[otherCase.find("\x80")] = '\xA0';
  OnFileFound(otherCase);
  EXPECT_EQ(ReadFile(status()), "kept\r\n");
  EXPECT_TRUE(FileMatched);
}

TEST_F(StatusWriter, AFileThatFailsToOpenIsRememberedAndLeavesTheStatusAlone) {
  WriteNothingLine();
  const std::string missing = SystemPath(dir / "gone.mp3");
  OnFileFound(missing);
  EXPECT_EQ(ReadFile(status()), "np: silence (mp3)\r\n");
  EXPECT_EQ(LastFile.View(), missing);
  EXPECT_TRUE(FileMatched);
  // The file can be opened now, but its name equals LastFile, so it is not tried again.
  Song("gone.mp3", Mp3Bytes("Back", "Again"));
  OnFileFound(missing);
  EXPECT_EQ(ReadFile(status()), "np: silence (mp3)\r\n");
}

// Without the clearing of LastFile the second OnFileFound would skip the song, and the nothing
// line would stay while it plays.
TEST_F(StatusWriter, AFileThatPlaysOnAfterTheNothingLineIsWrittenAgain) {
  const std::string song = Song("a.mp3", Mp3Bytes("Title", "Artist"));
  OnFileFound(song);
  WriteNothingLine();
  EXPECT_EQ(LastFile.View(), "");
  OnFileFound(song);
  EXPECT_EQ(ReadFile(status()), "np: Artist - Title (mp3)\r\n");
}

TEST_F(StatusWriter, AnEmptyFileNameWritesToStandardOutput) {
  OutputFileName = Text();
  const std::string captured = dir / "stdout";
  const int saved = dup(1);
  const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, 1);
  close(file);
  WriteNothingLine();
  OnFileFound(Song("a.mp3", Mp3Bytes("Title", "Artist")));
  // Shows that the writer leaves descriptor 1 open. The result is kept and checked after the
  // restore, as a failure message printed now would land in the captured file.
  const bool stillOpen = write(1, "after", 5) == 5;
  dup2(saved, 1);
  close(saved);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(ReadFile(captured), "np: silence (mp3)\r\nnp: Artist - Title (mp3)\r\nafter");
  EXPECT_FALSE(PathExists(status()));
}

TEST_F(StatusWriter, TheFileIsReplacedWholeAndNothingElseIsLeftBeside) {
  // Longer than the new line, so a write without truncation would leave a tail of x.
  WriteFile(status(), std::string(1000, 'x'));
  WriteNothingLine();
  EXPECT_EQ(ReadFile(status()), "np: silence (mp3)\r\n");
  OutputAtomic = true;
  OnFileFound(Song("a.mp3", Mp3Bytes("Title", "Artist")));
  EXPECT_EQ(ReadFile(status()), "np: Artist - Title (mp3)\r\n");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 2);  // the status file and the song
}

}  // namespace
