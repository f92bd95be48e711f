// The daemon under faults, changing trees and bad input, and over a long run.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "DaemonRun.h"

namespace {

using namespace std::chrono_literals;

// Used with regex_match, which must match the whole output: any report or extra line beside the
// number fails the test.
const std::regex kHeapLine("[0-9]+\r\n");

// Builds the pattern for a fatal report that ends in the message. The address may be any eight
// hexadecimal digits, and the message's full stops are escaped so they are not wildcards.
std::regex ReportOf(const std::string& message) {
  return std::regex("Exception EInOutError in module vodiru at [0-9A-F]{8}\\.\r\n" +
                    std::regex_replace(message, std::regex("\\."), "\\."));
}

bool IsOneWholeLine(const std::string& text) {
  // The first line end must also be the last two bytes, so "a\r\nb\r\n" and a line without its end
  // both fail. The length test matters for a single byte: 1 - 2 wraps round to npos, which is also
  // what find returns when there is no line end.
  return text.size() >= 2 && text.find("\r\n") == text.size() - 2;
}

// The fewest descriptors the process has open over 200 samples a millisecond apart: a tick
// opens some for a moment (a directory being read, the status file being written), and a
// daemon ticking every millisecond on a loaded machine can be inside a tick at 30 samples.
long SteadyOpenDescriptors(int pid) {
  // -1 marks that no sample has been taken yet, since 0 is a possible count.
  long fewest = -1;
  for (int sample = 0; sample < 200; ++sample) {
    long count = 0;
    // The error code keeps a process that has ended from throwing here. Its directory cannot be
    // opened, the loop body does not run, and the sample counts as 0.
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      ++count;
    }
    if (fewest < 0 || count < fewest) fewest = count;
    std::this_thread::sleep_for(1ms);
  }
  return fewest;
}

// The descriptors a child of this process starts with: the standard three and whatever this
// process holds open without close-on-exec.
std::string InheritedDescriptors() {
  // The standard three go in unchecked, which is why the loop below takes numbers above 2 alone
  // and cannot add them twice.
  std::vector<int> numbers = {0, 1, 2};
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    // A descriptor closed since it was listed gives -1 and is left out, as is one marked
    // close-on-exec, which a started program does not receive.
    const int flags = fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) numbers.push_back(fd);
  }
  // Directory order is not defined, so both this list and the daemon's report are sorted before
  // they are compared as text.
  std::sort(numbers.begin(), numbers.end());
  std::string text;
  for (int fd : numbers) text += std::to_string(fd) + "\n";
  return text;
}

// The report's descriptors in ascending order.
std::string SortedLines(const std::string& text) {
  std::vector<int> numbers;
  std::istringstream lines(text);
  // Lines are compared as numbers, so 10 comes after 9. A line that is no number makes stoi throw
  // and fails the test.
  for (std::string line; std::getline(lines, line);) numbers.push_back(std::stoi(line));
  std::sort(numbers.begin(), numbers.end());
  std::string sorted;
  for (int fd : numbers) sorted += std::to_string(fd) + "\n";
  return sorted;
}

long PeakResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line looks like "VmHWM:    5120 kB": substr(6) drops the label, and stol skips the
    // blanks and stops before the unit. If the file or the line is not there, the result is -1.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(Faults, TheStatusFilesDirectoryRemovedWhileRunning) {
  DaemonRun run;
  MakeDirectories(run.Path("out"));
  // The status file gets a directory of its own, so that it can be removed without touching the
  // run's other files.
  run.Start({}, {"output.filename " + SystemPath(run.Path("out/status.txt"))});
  // Waiting for a first write shows that the setup worked, so the failure below comes from the
  // removal and not from the start.
  ASSERT_TRUE(WaitUntil([&] { return PathExists(run.Path("out/status.txt")); }));
  std::filesystem::remove_all(run.Path("out"));
  // Wait instead of Stop: the daemon has to end by itself at a later tick, when it cannot create
  // the file.
  const ProcessResult result = run.Process().Wait();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(std::regex_match(result.output, ReportOf("Invalid filename."))) << result.output;
}

TEST(Faults, TheStatusFileMadeADirectoryWhileRunning) {
  DaemonRun run;
  run.Start({});
  ASSERT_TRUE(WaitUntil([&] { return PathExists(run.Path("status.txt")); }));
  // Replace the file by a directory between two ticks (the daemon may make the file again
  // in between: then try again).
  ASSERT_TRUE(WaitUntil([&] {
    std::remove(run.Path("status.txt").c_str());
    // mkdir fails when the name exists, so its success proves that the directory is in place, and
    // the loop ends without removing it again.
    return mkdir(run.Path("status.txt").c_str(), 0755) == 0;
  }));
  const ProcessResult result = run.Process().Wait();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(std::regex_match(result.output, ReportOf("File access denied."))) << result.output;
}

TEST(Faults, ATreeDeletedAndMadeAgainWhileTicksRun) {
  DaemonRun run;
  run.AddSong("music/Band/Album/Song.mp3", "Title", "Band");
  run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
  // The last argument is the time between ticks in milliseconds, short here so that many ticks
  // meet the tree while it changes.
  run.Start({"music"}, {}, {}, 10);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(run.StatusBecomes("np: Band - Title\r\n")) << run.Status();
    // The listed tree "music" itself stays, and what is under it goes. The song must be found
    // again in the next round without a restart.
    std::filesystem::remove_all(run.Path("music/Band"));
    EXPECT_TRUE(run.StatusBecomes("np: silence\r\n")) << run.Status();
    run.AddSong("music/Band/Album/Song.mp3", "Title", "Band");
  }
  EXPECT_EQ(run.Stop().exitCode, 0);
}

TEST(Faults, FilesTruncatedAndTitlesRewrittenInPlaceWhileTicksRun) {
  DaemonRun run;
  run.AddSong("music/a.mp3", "A", "Band");
  run.AddSong("music/b.mp3", "B", "Band");
  run.SetTitles({"Brask/2 - a.mp3 [1:00]"});
  run.Start({"music"}, {}, {}, 5);
  std::atomic<bool> stop{false};
  std::thread vandal([&] {
    // The fixed seed gives the same sequence of choices in every run, although their timing
    // against the ticks still varies.
    std::mt19937 random(7);
    while (!stop) {
      // Truncate a song to a random length, rewrite the titles file in place, and repair.
      const std::string song = run.Path(random() % 2 ? "music/a.mp3" : "music/b.mp3");
      // Lengths run from 0 to 599 bytes. truncate also lengthens a shorter file, filling it with
      // zero bytes.
      truncate(song.c_str(), static_cast<off_t>(random() % 600));
      // Opening with trunc empties the file before the new title is written, so a tick can read it
      // empty or in part.
      std::ofstream(run.Path("titles"), std::ios::trunc)
          << (random() % 3 == 0 ? "Terminal\n" : random() % 2 ? "Brask/2 - a.mp3 [1:00]\n" : "Brask/2 - b.mp3 [2:00]\n");
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      // The fifth character from the end of the path is the letter of the song, "a" or "b", and
      // decides which title the repaired file gets.
      WriteFile(song, Mp3Bytes(song.back() == '3' && song[song.size() - 5] == 'a' ? "A" : "B", "Band"));
    }
  });
  std::this_thread::sleep_for(3s);
  stop = true;
  // The thread uses run and stop by reference, and must have ended before the files are put in
  // order below, or it could spoil them again.
  vandal.join();
  run.SetTitles({"Brask/2 - b.mp3 [2:00]"});
  WriteFile(run.Path("music/b.mp3"), Mp3Bytes("B", "Band"));
  EXPECT_TRUE(WaitUntil([&] { return IsOneWholeLine(run.Status()); }));
  const ProcessResult result = run.Stop();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::regex_match(result.output, kHeapLine)) << result.output;
}

TEST(Soak, TenThousandStatusLinesLeakNothing) {
  // A single tick's heap line, for comparison.
  std::string singleTickHeap;
  {
    // This run ends with its block, before the long one starts. Its output is kept as the measure
    // for the memory line after thousands of ticks.
    DaemonRun run;
    run.AddSong("one/a.mp3", "A", "Band");
    run.SetTitles({"Brask/2 - a.mp3 [1:00]"});
    run.Start({"one"});
    ASSERT_TRUE(run.StatusBecomes("np: Band - A\r\n"));
    singleTickHeap = run.Stop().output;
  }
  DaemonRun run(FdReportDaemonBinary());
  run.AddSong("one/a.mp3", "A", "Band");
  run.AddSong("one/deep/er/b.mp3", "B", "Band");
  run.AddSong("two/c.mp3", "C", "Other");
  run.AddSong("two/a.mp3", "A2", "Other");
  run.SetTitles({"Brask/2 - a.mp3 [1:00]"});
  run.Start({"one", "two"}, {}, {{"VODIRU_FD_REPORT", run.Path("fds")}}, 1);
  const int pid = run.Process().Pid();
  // The first line has been written before counting and sampling begin, so the work of starting up
  // does not distort either.
  ASSERT_TRUE(WaitUntil([&] { return !run.Status().empty(); }));
  // Ticks are counted by the lines they write: every phase but those of one file found once
  // writes at every tick.
  NameEvents lines(run.Path(""), "status.txt", NameEvents::kWritten);
  // The same function measures again after the loop, so the two numbers can be compared exactly.
  const long descriptorsAtStart = SteadyOpenDescriptors(pid);
  const std::vector<std::vector<std::string>> phases = {
      {"Brask/2 - a.mp3 [1:00]"}, {"Terminal"}, {"Brask/2 - b.mp3 [1:00]"}, {"Brask/2 - c.mp3 [0:30]", "x"},
      {"Brask/2 - missing.mp3"},  {},           {"Brask/2 - A.MP3 [1:00]", "Brask/2 - c.mp3 [0:30]"}};
  int phase = 0;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  // The deadline bounds a run on a slow machine. If it ends the loop first, the count below 10,000
  // fails the check that follows.
  while (lines.Count() < 10000 && std::chrono::steady_clock::now() < deadline) {
    // The index wraps round, so after the seventh phase the first one comes again. At 7 ms a
    // phase, a daemon ticking every millisecond can run several ticks in each.
    run.SetTitles(phases[phase++ % phases.size()]);
    std::this_thread::sleep_for(7ms);
  }
  // The daemon goes on ticking, so the count is taken once and the same number is checked and
  // printed.
  const long written = lines.Count();
  EXPECT_GE(written, 10000);
  EXPECT_EQ(SteadyOpenDescriptors(pid), descriptorsAtStart);
  // Must be read while the process lives, as its /proc entry goes with it. The value is printed
  // for information and not checked.
  const long peak = PeakResidentKiB(pid);
  run.SetTitles({"Brask/2 - a.mp3 [1:00]"});
  // Both trees hold an a.mp3, so each tick writes one line and then the other, and a read may meet
  // either. The second wait runs just when the first has failed.
  EXPECT_TRUE(run.StatusBecomes("np: Other - A2\r\n") || run.StatusBecomes("np: Band - A\r\n"));
  const ProcessResult result = run.Stop();
  EXPECT_EQ(result.exitCode, 0);
  // Equal text means that the number printed at the end did not grow with the count of ticks.
  EXPECT_EQ(result.output, singleTickHeap);
  // The report is read after Stop, and must list no descriptor beyond those the daemon was started
  // with.
  EXPECT_EQ(SortedLines(ReadFile(run.Path("fds"))), InheritedDescriptors());
  EXPECT_TRUE(IsOneWholeLine(run.Status()));
  std::cout << "soak: " << written << " lines written, heap line " << result.output.substr(0, result.output.size() - 2)
            << " (single tick " << singleTickHeap.substr(0, singleTickHeap.size() - 2) << "), peak RSS " << peak
            << " KiB" << std::endl;
}

TEST(BadInput, ConfigurationFilesOfEveryShapeAreReadWithoutHarm) {
  std::string binary;
  // 37 is odd, so the first 256 steps give each byte value once, line ends, NUL and Ctrl-Z among
  // them. The 600 bytes go through them more than twice.
  for (int i = 0; i < 600; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  // The NUL case passes its length, 18, because a string made from the bare literal would end at
  // the NUL.
  struct Case {
    std::string name, content;
  } cases[] = {
      {"a 10,000-byte line", "unrelated.key " + std::string(10000, '7') + "\r\noutput.template.nothing long\r\n"},
      {"binary bytes", binary + "\r\noutput.template.nothing binary\r\n"},
      {"NUL bytes", std::string("scan.\0interval 5\r\n", 18) + "output.template.nothing nul\r\n"},
      {"no line end", "output.template.nothing end"},
      {"Ctrl-Z in the middle", "output.template.nothing ctrlz\r\n\x1A" "output.template.nothing after\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DaemonRun run;
    WriteFile(run.Path("extra.ctl"), c.content);
    // The odd content comes in through an include, so the daemon's main configuration stays well
    // formed.
    run.Start({}, {"@include extra.ctl"});
    // The shapes may yield different lines, so the check asks for a single complete line and not
    // for its words.
    EXPECT_TRUE(WaitUntil([&] { return IsOneWholeLine(run.Status()); }));
    EXPECT_EQ(run.Stop().exitCode, 0);
  }
}

TEST(BadInput, AThousandIncludeLevelsAndListFilesThatAreNoFiles) {
  DaemonRun run;
  // 0.ctl includes 1.ctl and so on up to 999.ctl, which names 1000.ctl. That file is not written,
  // so the chain ends at an absent one.
  for (int level = 0; level < 1000; ++level) {
    WriteFile(run.Path(std::to_string(level) + ".ctl"), ConfigLines({"@include " + std::to_string(level + 1) + ".ctl"}));
  }
  MakeDirectories(run.Path("dir.lst"));
  // Nothing writes to this fifo, so a plain blocking open for reading would wait for ever and no
  // status line would appear.
  ASSERT_EQ(mkfifo(run.Path("fifo.lst").c_str(), 0600), 0);
  run.AddSong("music/Song.mp3", "Title", "Band");
  run.SetTitles({"Brask/2 - Song.mp3 [3:41]"});
  run.Start({"music"}, {"@include 0.ctl", "scan.directories addfile " + SystemPath(run.Path("dir.lst")),
                        "scan.directories addfile " + SystemPath(run.Path("fifo.lst"))});
  // The song's line shows that neither the long chain nor the two odd list files kept the "music"
  // tree from being searched.
  EXPECT_TRUE(run.StatusBecomes("np: Band - Title\r\n"));
  EXPECT_EQ(run.Stop().exitCode, 0);
}

TEST(BadInput, Mp3FilesOfAnySizeAndContent) {
  std::mt19937 random(42);
  std::string noise(5000, '\0');
  // The fixed seed makes this noise the same in every run.
  for (char& byte : noise) byte = static_cast<char>(random());
  const std::string tagged = Mp3Bytes("T", "A");
  // An ID3v1 tag is the last 128 bytes of a file. The cases go round that limit: nothing, the bare
  // mark, one byte too few, exactly a tag, and a tag after one other byte.
  struct Case {
    std::string bytes, line;
  } cases[] = {
      {"", "np: ? - ?\r\n"},
      {"TAG", "np: ? - ?\r\n"},
      {std::string(127, 'x'), "np: ? - ?\r\n"},
      {tagged.substr(tagged.size() - 128), "np: A - T\r\n"},
      {"x" + tagged.substr(tagged.size() - 128), "np: A - T\r\n"},
      {noise, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    DaemonRun run;
    MakeDirectories(run.Path("music"));
    WriteFile(run.Path("music/f.mp3"), c.bytes);
    run.SetTitles({"Brask/2 - f.mp3 [0:01]"});
    run.Start({"music"});
    // The nothing line would mean that the file was not found, so the wait goes on until some
    // other complete line stands there.
    EXPECT_TRUE(WaitUntil([&] { return IsOneWholeLine(run.Status()) && run.Status() != "np: silence\r\n"; }));
    // An empty expected line means that any line will do, as for the noise, whose bytes are not
    // meant to spell a known title.
    if (!c.line.empty()) {
      EXPECT_EQ(run.Status(), c.line);
    }
    EXPECT_EQ(run.Stop().exitCode, 0);
  }
}

TEST(BadInput, TitlesOfNothingSpacesOrControlBytes) {
  // The long titles are exactly 63 bytes, the most that is kept of one: "Brask/2" is 7 bytes and
  // the 56 spaces fill the rest.
  for (const std::string& title : {std::string(), std::string(63, 'B'), std::string(63, ' '), std::string("\x01\x02\x1f\x7f\t\r"),
                                   "Brask/2" + std::string(56, ' '), std::string("Brask/2\x01\x02\x03\x04\x05\x06\x07")}) {
    // PrintToString writes control bytes as escapes, so a failure shows which title caused it.
    SCOPED_TRACE(testing::PrintToString(title));
    DaemonRun run;
    run.AddSong("music/a.mp3", "A", "Band");
    run.SetTitles({title, title});
    run.Start({"music"});
    EXPECT_EQ(run.NextStatus(), "np: silence\r\n");
    EXPECT_EQ(run.Stop().exitCode, 0);
  }
}

}  // namespace
