#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"
#include "TextFileReader.h"

namespace {

using namespace std::string_literals;

std::vector<std::string> LinesOf(const std::string& content) {
  TempDir dir;
  WriteFile(dir / "f.txt", content);
  TextFileReader reader;
  EXPECT_EQ(reader.Open(SystemPath(dir / "f.txt")), NO_ERROR);
  std::vector<std::string> lines;
  for (;;) {
    bool atEnd = false;
    EXPECT_EQ(reader.AtEnd(&atEnd), NO_ERROR);
    if (atEnd) break;
    Text line;
    EXPECT_EQ(reader.ReadLine(&line), NO_ERROR);
    lines.emplace_back(line.View());
  }
  EXPECT_EQ(reader.Close(), NO_ERROR);
  return lines;
}

TEST(TextFileReader, LineRules) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string content;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\r\nc", {"a", "b", "c"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\rc", {"a", "b", "c"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\x1A" "b\r\nc", {"a"}},
      {"\x1A" "a", {}},
      {"a\r\n\x1A\r\nb", {"a"}},
      {"a\0b\r\n"s, {"a\0b"s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    EXPECT_EQ(LinesOf(c.content), c.lines);
  }
}

TEST(TextFileReader, LongLinesKeepTheirFirst255Bytes) {
  const std::string content = std::string(300, 'x') + "\r\n" + std::string(10000, 'y') + "\r\nz";
  EXPECT_EQ(LinesOf(content), (std::vector<std::string>{std::string(255, 'x'), std::string(255, 'y'), "z"}));
  // A CR LF that straddles the buffer's refill is still one line end.
  const std::string straddling = std::string(511, 'a') + "\r\nb";
  EXPECT_EQ(LinesOf(straddling), (std::vector<std::string>{std::string(255, 'a'), "b"}));
  // A CR at the end of one buffer and an LF at the start of the next are one line end too.
  const std::string straddlingCr = std::string(511, 'a') + "\r\nb\nc";
  EXPECT_EQ(LinesOf(straddlingCr), (std::vector<std::string>{std::string(255, 'a'), "b", "c"}));
  // A file of LF lines, as a Linux editor writes it, reads line by line.
  std::string lfOnly;
  for (int i = 0; i < 100; ++i) lfOnly += "scan.interval 1000\n";
  EXPECT_EQ(LinesOf(lfOnly), std::vector<std::string>(100, "scan.interval 1000"));
}

TEST(TextFileReader, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  TextFileReader reader;
  EXPECT_EQ(reader.Open(SystemPath(dir.Path())), ERROR_ACCESS_DENIED);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(reader.Open(SystemPath(dir / "fifo")), ERROR_ACCESS_DENIED);  // and does not block
  EXPECT_EQ(reader.Open(SystemPath(dir / "missing")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reader.Open(SystemPath(dir / "missing/x")), ERROR_PATH_NOT_FOUND);
}

}  // namespace
