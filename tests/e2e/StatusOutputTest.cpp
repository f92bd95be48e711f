// The opt-in output settings: UTF-8 status lines and the atomic replace of the status file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <iconv.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DaemonRun.h"

namespace {

using namespace std::chrono_literals;

// Decodes UTF-8 with glibc's iconv into code page 866; false for anything that is not valid
// UTF-8 or has no code page 866 form.
bool DecodeUtf8ToCp866(const std::string& utf8, std::string* cp866) {
  iconv_t converter = iconv_open("CP866", "UTF-8");
  std::string in = utf8;
  std::string out(in.size() + 8, '\0');
  char* inAt = in.data();
  char* outAt = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const std::size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) return false;
  out.resize(out.size() - outLeft);
  *cp866 = out;
  return true;
}

std::vector<std::string> TemporaryFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("status.txt.", 0) == 0) names.push_back(name);
  }
  return names;
}

TEST(Utf8Status, TheSameWordsInEveryCodePageGiveTheSameLine) {
  struct Case {
    std::string title, artist;
  } cases[] = {
      {"\xCF\xEE\xE5\xEC", "\xCF\xF0\xE8\xE2\xE5\xF2"},  // windows-1251
      {"\xF0\xCF\xC5\xCD", "\xF0\xD2\xC9\xD7\xC5\xD4"},  // KOI8-R
      {"\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2"},  // code page 866
  };
  const std::string expected = "np: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 - \xD0\x9F\xD0\xBE\xD0\xB5\xD0\xBC\xE2\x99\xAA\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.title));
    DaemonRun run;
    run.AddSong("music/Song.mp3", c.title, c.artist);
    run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
    run.Start({"music"}, {"output.encoding UTF-8", "output.template.suffix  \xE2\x99\xAA"});
    ASSERT_TRUE(run.StatusBecomes(expected)) << testing::PrintToString(run.Status());
    std::string decoded;
    // Everything but the suffix "♪" (no code page 866 form) and the line end.
    ASSERT_TRUE(DecodeUtf8ToCp866(run.Status().substr(0, run.Status().size() - 5), &decoded));
    EXPECT_EQ(decoded, "np: \x8F\xE0\xA8\xA2\xA5\xE2 - \x8F\xAE\xA5\xAC");
  }
}

TEST(Utf8Status, LowerCasingHappensBeforeTheConversion) {
  DaemonRun run;
  run.AddSong("music/Song.mp3", "\x8F\x8E\x85\x8C", "ABC \x90\x93\x91\x91");  // "ПОЕМ", "ABC РУСС"
  run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
  run.Start({"music"}, {"output.encoding utf8", "output.lowerize yes", "output.template.prefix NP:"});
  EXPECT_TRUE(run.StatusBecomes("NP: abc \xD1\x80\xD1\x83\xD1\x81\xD1\x81 - \xD0\xBF\xD0\xBE\xD0\xB5\xD0\xBC\r\n"))
      << testing::PrintToString(run.Status());
}

TEST(Utf8Status, ALineCutInsideACharacterLosesTheWholeCharacter) {
  DaemonRun run;
  run.AddSong("music/Song.mp3", "T", "A");
  run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
  // The prefix, " A - T" and 48 bytes of the suffix make 254 bytes; the suffix's "Ж" that
  // follows is cut after its first byte, and so dropped whole.
  const std::string prefix(200, 'p');
  const std::string suffix = std::string(48, 'x') + "\xD0\x96";
  run.Start({"music"}, {"output.encoding utf-8", "output.template.prefix " + prefix, "output.template.suffix " + suffix});
  EXPECT_TRUE(run.StatusBecomes(prefix + " A - T" + std::string(48, 'x') + "\r\n")) << run.Status().size();
}

TEST(Utf8Status, AnUnknownEncodingKeepsCodePage866) {
  DaemonRun run;
  run.AddSong("music/Song.mp3", "\x8F\xAE\xA5\xAC", "X");
  run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
  run.Start({"music"}, {"output.encoding latin-1"});
  EXPECT_TRUE(run.StatusBecomes("np: X - \x8F\xAE\xA5\xAC\r\n"));
}

// Starts a process that reads the file in a tight loop until it is stopped, and then says, by
// its exit code, how many reads found something other than one of the two whole lines.
pid_t StartReader(const std::string& path, const std::string& lineA, const std::string& lineB) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  long bad = 0;
  static volatile sig_atomic_t stop = 0;
  signal(SIGUSR1, [](int) { stop = 1; });
  while (!stop) {
    const std::string content = ReadFile(path);
    if (content != lineA && content != lineB) ++bad;
  }
  _exit(bad > 250 ? 250 : static_cast<int>(bad));
}

long BadReadsDuringAtomicRewrites(long* rewriteCount) {
  DaemonRun run;
  // The same name in two trees: each tick writes the status file twice.
  run.AddSong("one/Song.mp3", "First", "Band");
  run.AddSong("two/Song.mp3", "Second", "Band");
  run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
  NameEvents rewrites(run.Path(""), "status.txt", NameEvents::kWritten);
  run.Start({"one", "two"}, {"output.atomic yes"}, {}, 1);
  WaitUntil([&] { return PathExists(run.Path("status.txt")); });
  const pid_t reader = StartReader(run.Path("status.txt"), "np: Band - First\r\n", "np: Band - Second\r\n");
  WaitUntil([&] { return rewrites.Count() >= 1000; }, 60s);
  kill(reader, SIGUSR1);
  int status = 0;
  waitpid(reader, &status, 0);
  *rewriteCount = rewrites.Count();
  EXPECT_EQ(run.Stop().exitCode, 0);
  EXPECT_TRUE(TemporaryFilesIn(run.Path("")).empty());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AtomicStatus, AConcurrentReaderNeverSeesAnEmptyOrPartialLine) {
  long rewrites = 0;
  EXPECT_EQ(BadReadsDuringAtomicRewrites(&rewrites), 0);
  EXPECT_GE(rewrites, 1000);
}

TEST(AtomicStatus, NoTemporaryFileIsLeftAfterAFatalFailure) {
  DaemonRun run;
  MakeDirectories(run.Path("status.txt"));  // the rename over a directory fails
  run.Start({}, {"output.atomic yes"});
  const ProcessResult result = run.Process().Wait();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("File access denied."), std::string::npos) << result.output;
  EXPECT_TRUE(TemporaryFilesIn(run.Path("")).empty());
}

TEST(AtomicStatus, NoTemporaryFileIsLeftAfterSigterm) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    DaemonRun run;
    run.AddSong("one/Song.mp3", "First", "Band");
    run.AddSong("two/Song.mp3", "Second", "Band");
    run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
    run.Start({"one", "two"}, {"output.atomic yes"}, {}, 1);
    WaitUntil([&] { return PathExists(run.Path("status.txt")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 3));
    run.Process().Signal(SIGTERM);
    EXPECT_EQ(run.Process().Wait().exitCode, 1);
    EXPECT_TRUE(TemporaryFilesIn(run.Path("")).empty()) << attempt;
  }
}

}  // namespace
