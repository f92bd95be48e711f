// The daemon doing its whole job as a process: titles from a titles file, real trees and
// real MP3 files, and the status file it writes.
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <thread>

#include "DaemonRun.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(PlayerProbe, OneTickEndToEndAndTheLineIsWrittenOnceWhileTheFilePlays) {
  DaemonRun run;
  run.AddSong("music/ROCK/Song.mp3", "Title", "Artist");
  run.SetTitles({"Some Editor", "Brask/2 - Song.mp3 [3:41]"});
  run.Start({"music"});
  ASSERT_TRUE(run.StatusBecomes("np: Artist - Title\r\n"));
  // The marker stands in for the daemon's own line: if the daemon wrote again during the next five
  // ticks, the marker would be gone. Its survival shows that a file found again is not written a
  // second time.
  WriteFile(run.Path("status.txt"), "marker\r\n");
  ASSERT_TRUE(run.WaitForTicks(5));
  EXPECT_EQ(run.Status(), "marker\r\n");
  // No song called Other.mp3 was added, so the title leads to the nothing line and the marker is
  // overwritten.
  run.SetTitles({"Brask/2 - Other.mp3 [0:10]"});
  EXPECT_TRUE(run.StatusBecomes("np: silence\r\n"));
  const ProcessResult result = run.Stop();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::regex_match(result.output, std::regex("[0-9]+\r\n"))) << result.output;
}

TEST(PlayerProbe, WithoutAPlayerWindowTheNothingLineIsWrittenEveryTick) {
  DaemonRun run;
  run.AddSong("music/Song.mp3", "Title", "Artist");
  // The second and third titles name a song that exists, but differ from "Brask/2" in case, so
  // neither counts as a player window.
  run.SetTitles({"Terminal", "brask/2 - Song.mp3 [3:41]", "BRASK/2 - Song.mp3"});
  run.Start({"music"});
  EXPECT_EQ(run.NextStatus(), "np: silence\r\n");
  EXPECT_EQ(run.NextStatus(), "np: silence\r\n");
}

TEST(PlayerProbe, TitlesThatReduceToNothingOrToTheBracketedWord) {
  // The name is what follows "Brask/2 - ", cut at its last space if it has one. Two spaces before
  // "[3:41]" leave an empty name, one space leaves "[3:41]" itself, and "Song.mp3 [paused 3:41]"
  // leaves "Song.mp3 [paused".
  struct Case {
    std::string title, status;
  } cases[] = {
      {"Brask/2", "np: silence\r\n"},
      {"Brask/2 -  [3:41]", "np: silence\r\n"},
      {"Brask/2 - [3:41]", "np: Bracket - Word\r\n"},
      {"Brask/2 - Song.mp3 [paused 3:41]", "np: Open - Part\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    DaemonRun run;
    // These two odd file names are what the third and fourth titles reduce to, so a different cut
    // would miss them and give the nothing line.
    run.AddSong("music/[3:41]", "Word", "Bracket");
    run.AddSong("music/Song.mp3 [paused", "Part", "Open");
    run.SetTitles({c.title});
    run.Start({"music"});
    EXPECT_TRUE(run.StatusBecomes(c.status)) << run.Status();
  }
}

TEST(PlayerProbe, TheLastPlayerWindowDecides) {
  DaemonRun run;
  run.AddSong("music/Found.mp3", "Title", "Artist");
  run.SetTitles({"Brask/2 - Found.mp3 [1:00]", "Brask/2 - Missing.mp3 [2:00]"});
  run.Start({"music"});
  // Each tick writes the first window's line and then the nothing line.
  EXPECT_TRUE(run.RewrittenAs("np: silence\r\n")) << run.Status();
  EXPECT_TRUE(run.RewrittenAs("np: silence\r\n")) << run.Status();
  // With the order turned round, the line of the found file is written last in a tick and stays.
  run.SetTitles({"Brask/2 - Missing.mp3 [2:00]", "Brask/2 - Found.mp3 [1:00]"});
  EXPECT_TRUE(run.StatusBecomes("np: Artist - Title\r\n"));
}

TEST(PlayerProbe, TheSameNameInTwoTreesEndsWithTheSecondTreesLine) {
  DaemonRun run;
  run.AddSong("one/Song.mp3", "First", "Tree");
  // The second file lies a level deeper and differs in case from the title, so the match must go
  // into subdirectories and ignore case.
  run.AddSong("two/deeper/song.MP3", "Second", "Tree");
  run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
  run.Start({"one", "two"});
  EXPECT_TRUE(run.StatusBecomes("np: Tree - Second\r\n"));
  // Both files differ from the one before, so every tick writes again: a removed status file
  // comes back, and each tick ends with the second tree's line (a read in the middle of a tick
  // may find the first tree's).
  EXPECT_TRUE(run.RewrittenAs("np: Tree - Second\r\n")) << run.Status();
}

TEST(PlayerProbe, AnEmptyOrAbsentDirectoryListGivesTheNothingLine) {
  // The first form has no directory line, the second has an "add" with no directory after it. The
  // song exists on disk in both, but no tree leads to it.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"scan.directories add"}}) {
    DaemonRun run;
    run.AddSong("music/Song.mp3", "Title", "Artist");
    run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
    run.Start({}, extra);
    EXPECT_EQ(run.NextStatus(), "np: silence\r\n");
    EXPECT_EQ(run.NextStatus(), "np: silence\r\n");
  }
}

TEST(PlayerProbe, TitlesAreCutAt63Bytes) {
  DaemonRun run;
  const std::string name(60, 'n');
  // "Brask/2 - " and the first 53 bytes of the name fill the 63 bytes of a title.
  run.AddSong("music/" + name.substr(0, 53), "Cut", "Title");
  // The whole title would ask for sixty n's and ".mp3", a file that does not exist. After the cut,
  // 10 + 53 = 63 bytes remain, and the last seven n's, the ending and the time are gone.
  run.SetTitles({"Brask/2 - " + name + ".mp3 [3:41]"});
  run.Start({"music"});
  EXPECT_TRUE(run.StatusBecomes("np: Title - Cut\r\n"));
}

TEST(PlayerProbe, ATitleCannotReachOutsideTheTrees) {
  DaemonRun run;
  run.AddSong("outside.mp3", "Secret", "Nobody");
  run.AddSong("music/a/x.mp3", "x", "x");
  run.SetTitles({"Brask/2 - ../outside.mp3 [1:00]"});
  run.Start({"music/a"});
  EXPECT_EQ(run.NextStatus(), "np: silence\r\n");
}

TEST(StatusFileFailures, AreFatalWithTheirReports) {
  // Each target fails in its own way: a directory that was never made, a directory in place of the
  // file, and the Linux device that refuses every write for lack of space.
  struct Case {
    std::string fileName, message;
  } cases[] = {
      {"missing-dir/status.txt", "Invalid filename."},
      {"is-a-directory", "File access denied."},
      {"/dev/full", "Disk full."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    TempDir dir;
    MakeDirectories(dir / "is-a-directory");
    const std::string daemon = InstallDaemon(dir, DaemonBinary());
    // A name with a leading slash is used as it stands, the others are placed in the test's own
    // directory.
    const std::string target = c.fileName[0] == '/' ? c.fileName : dir / c.fileName;
    WriteFile(dir / "vodiru.ctl", ConfigLines({"scan.interval 20", "output.filename " + SystemPath(target)}));
    ChildProcess process(daemon);
    // Nothing asks the process to stop, so Wait returns here because the failed write ended it.
    const ProcessResult result = process.Wait();
    EXPECT_EQ(result.exitCode, 1);
    // The eight hexadecimal digits may be any, but the full stops of the message are escaped, so
    // that they match nothing but a full stop.
    EXPECT_TRUE(std::regex_match(result.output,
                                 std::regex("Exception EInOutError in module vodiru at [0-9A-F]{8}\\.\r\n" +
                                            std::regex_replace(c.message, std::regex("\\."), "\\.")))) << result.output;
  }
}

}  // namespace
