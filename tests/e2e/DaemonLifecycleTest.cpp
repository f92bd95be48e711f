// The daemon run as a process: start-up, the tick loop, its ends and their exit codes.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/stat.h>
#include <thread>

#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

// What the daemon prints on a normal end. The tests match the whole output against it, so one
// extra line fails them.
const std::regex kHeapLine("[0-9]+\r\n");
// Eight hexadecimal digits of address, which vary, and no line end after the last sentence.
const std::regex kControlCReport("Exception EControlC in module vodiru at [0-9A-F]{8}\\.\r\nControl-C hit\\.");

// The folder must stay declared before the path, because the constructor installs the program into
// it. Another program can be given, such as the build with the fake timer.
struct Installed {
  TempDir dir;
  std::string daemon;
  explicit Installed(const std::string& program = DaemonBinary()) : daemon(InstallDaemon(dir, program)) {}
  void Configure(const std::vector<std::string>& lines) { WriteFile(dir / "vodiru.ctl", ConfigLines(lines)); }
  std::string StatusPath() const { return dir / "status.txt"; }
};

TEST(DaemonLifecycle, WithoutConfigurationWritesTwoLinesAndEnds254) {
  Installed run;
  ChildProcess daemon(run.daemon);
  const ProcessResult result = daemon.Wait();
  EXPECT_EQ(result.exitCode, 254);
  // Compared byte for byte, spelling and CR LF included, so a change to the wording has to be made
  // here as well.
  EXPECT_EQ(result.output, "the configuration file does not exists\r\n" + SystemPath(run.dir / "vodiru.ctl") + "\r\n");
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here. The daemon
// must therefore find out by itself that this is no regular file.
TEST(DaemonLifecycle, ConfigurationThatIsADirectoryOrFifoCountsAsMissing) {
  for (bool fifo : {false, true}) {
    Installed run;
    if (fifo) {
      ASSERT_EQ(mkfifo((run.dir / "vodiru.ctl").c_str(), 0600), 0);
    } else {
      MakeDirectories(run.dir / "vodiru.ctl");
    }
    ChildProcess daemon(run.daemon);
    const ProcessResult result = daemon.Wait(10s);
    EXPECT_EQ(result.exitCode, 254);
    EXPECT_EQ(result.output, "the configuration file does not exists\r\n" + SystemPath(run.dir / "vodiru.ctl") + "\r\n");
  }
}

// A missing scan.interval is not replaced by a usable default: it fails at the timer with the same
// code as the negative interval below.
TEST(DaemonLifecycle, ConfigurationWithoutKeysFailsToStartTheTimer) {
  Installed run;
  run.Configure({"; nothing here", "unrelated.key 5"});
  ChildProcess daemon(run.daemon);
  const ProcessResult result = daemon.Wait();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "DosStartTimer error: return code = 87\r\n");
}

TEST(DaemonLifecycle, NegativeIntervalIsRefusedByTheTimer) {
  Installed run;
  run.Configure({"scan.interval -5"});
  ChildProcess daemon(run.daemon);
  EXPECT_EQ(daemon.Wait().output, "DosStartTimer error: return code = 87\r\n");
}

// The byte is in the input from the start. The missing status file shows that the key was noticed
// before a first tick could write the nothing line.
TEST(DaemonLifecycle, AKeyAlreadyWaitingEndsBeforeTheFirstProbe) {
  Installed run;
  run.Configure({"scan.interval 10", "output.filename " + SystemPath(run.StatusPath()),
                 "output.template.nothing silence"});
  ChildProcess daemon(run.daemon, {}, "k");
  const ProcessResult result = daemon.Wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::regex_match(result.output, kHeapLine)) << result.output;
  EXPECT_FALSE(PathExists(run.StatusPath()));
}

TEST(DaemonLifecycle, TicksUntilAByteArrivesThenReportsTheHeap) {
  Installed run;
  run.Configure({"scan.interval 20", "output.filename " + SystemPath(run.StatusPath()),
                 "output.template.prefix np:", "output.template.nothing silence"});
  ChildProcess daemon(run.daemon);
  // Waits for a complete tick before the key is sent, so the end comes from within the loop and
  // not from the check before it.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(run.StatusPath()) == "np: silence\r\n"; }));
  daemon.WriteInput("q");
  const ProcessResult result = daemon.Wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::regex_match(result.output, kHeapLine)) << result.output;
}

TEST(DaemonLifecycle, EndSignalsWriteTheControlCReport) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    Installed run;
    run.Configure({"scan.interval 20", "output.filename " + SystemPath(run.StatusPath())});
    ChildProcess daemon(run.daemon);
    // The status file shows that the loop is running; a signal sent sooner could reach a process
    // that is still starting up.
    ASSERT_TRUE(WaitUntil([&] { return PathExists(run.StatusPath()); }));
    daemon.Signal(signal);
    const ProcessResult result = daemon.Wait();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(std::regex_match(result.output, kControlCReport)) << result.output;
  }
}

// A descriptor at end of file always polls as readable, though a read gives no byte. Taking
// readiness alone for a key would end the daemon on its first tick.
TEST(DaemonLifecycle, StandardInputAtEndOfFileNeverCountsAsAKey) {
  Installed run;
  run.Configure({"scan.interval 10", "output.filename " + SystemPath(run.StatusPath())});
  // Watches before the daemon starts, so no write is missed.
  NameEvents statusWrites(run.dir.Path(), "status.txt", NameEvents::kWritten);
  ChildProcess daemon(run.daemon);
  daemon.CloseInput();
  // Every tick writes the nothing line: ten of them ran with the input at its end.
  ASSERT_TRUE(WaitUntil([&] { return statusWrites.Count() >= 10; }));
  // A normal end would have printed the heap line by now.
  EXPECT_EQ(daemon.OutputSoFar(), "");
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait().exitCode, 1);
}

// The wait gives up at 15000 ms, before the timer's first signal at 20000 ms. The test thus takes
// about 15 seconds, and the limit of 40 leaves room for a slow machine.
TEST(DaemonLifecycle, AnIntervalAboveTheWaitLimitTimesOut) {
  Installed run;
  run.Configure({"scan.interval 20000"});
  ChildProcess daemon(run.daemon);
  const ProcessResult result = daemon.Wait(40s);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "DosWaitEventSem error: return code = 640\r\n");
}

TEST(DaemonLifecycle, EveryFailureLineOfTheTimerMachinery) {
  struct Case {
    std::string failure, line;
    // True for the calls made only after the loop has ended: stopping the timer and closing the
    // semaphore are reached once a key has come. The other calls fail without any input.
    bool needsKey;
  } cases[] = {
      {"DosCreateEventSem=8", "DosCreateEventSem error: return code = 8\r\n", false},
      {"DosStartTimer=8", "DosStartTimer error: return code = 8\r\n", false},
      {"DosWaitEventSem=6", "DosWaitEventSem error: return code = 6\r\n", false},
      {"DosResetEventSem=300", "DosResetEventSem error: return code = 300\r\n", false},
      {"DosStopTimer=6", "DosStopTimer error: return code = 6\r\n", true},
      {"DosCloseEventSem=105", "DosCloseEventSem error: return code = 105\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    Installed run(FakeTimerDaemonBinary());
    run.Configure({"scan.interval 1000", "output.filename " + SystemPath(run.StatusPath())});
    // The variable names the call that is to fail and the code it returns, and that code must
    // reappear in the output line.
    ChildProcess daemon(run.daemon, {{"VODIRU_FAKE_FAIL", c.failure}}, c.needsKey ? "k" : "");
    const ProcessResult result = daemon.Wait();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, c.line);
  }
}

}  // namespace
