// The daemon on a real desktop: window titles from an X server (Xvfb), with and without a
// window manager, and the keyboard of a real terminal (tmux).
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DaemonRun.h"

namespace {

using namespace std::chrono_literals;

// The lookup is done by the shell, so it follows PATH; the name is not quoted and has to be a
// plain word.
bool ProgramExists(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An Xvfb server on a display it picks itself, stopped by its process id.
class VirtualDisplay {
 public:
  // Xvfb picks a free display and writes its number with a line end to descriptor 3, the pipe,
  // once it accepts connections. Reading that line is thus also the wait for the server. When the
  // start fails the name stays empty, which the tests check first.
  VirtualDisplay() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ready[1], 3);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr);
      // Reached only if Xvfb could not be run. It leaves the child at once, without running the
      // test program's exit handlers a second time.
      _exit(127);
    }
    // The parent's copy of the write end must go, or the read below would never see the end of
    // file when Xvfb fails to start.
    close(ready[1]);
    std::string number;
    char byte;
    while (read(ready[0], &byte, 1) == 1 && byte != '\n') number += byte;
    close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() { Stop(); }
  // Waits until the server has ended, so on return the display is really gone. Resetting the id
  // makes a second call, such as the destructor's, do nothing; the guard matters because kill with
  // -1 would signal every process it may.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  const std::string& Name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A window controlled through a helper program that takes one command per line and answers each
// with one line.
class XWindow {
 public:
  explicit XWindow(const std::string& display) : tool_(VODIRU_X_WINDOW_TOOL, {{"DISPLAY", display}}) {}
  std::string Send(const std::string& command) {
    // Remembers where the output ended, so that an older answer isn't taken for this one. This
    // relies on one answer per command, read before the next is sent. The answer comes back
    // without its line end, or as an empty string if none arrived in time.
    const std::size_t before = tool_.OutputSoFar().size();
    tool_.WriteInput(command + "\n");
    WaitUntil([&] { return tool_.OutputSoFar().find('\n', before) != std::string::npos; });
    const std::string& output = tool_.OutputSoFar();
    const std::size_t end = output.find('\n', before);
    return end == std::string::npos ? "" : output.substr(before, end - before);
  }
  ChildProcess& Process() { return tool_; }

 private:
  ChildProcess tool_;
};

// Follows one window through its life: the title of the first song, a change to the second, then
// closing. Every status line needs the complete path from title to file name, search in the music
// folder and tag.
void RunDaemonAgainstDisplay(const std::string& display) {
  TempDir dir;
  const std::string daemon = InstallDaemon(dir, DaemonBinary());
  MakeDirectories(dir / "music");
  WriteFile(dir / "music/First.mp3", Mp3Bytes("One", "Band"));
  WriteFile(dir / "music/Second.mp3", Mp3Bytes("Two", "Band"));
  WriteFile(dir / "vodiru.ctl", ConfigLines({"scan.interval 20", "output.filename " + SystemPath(dir / "status.txt"),
                                             "output.template.prefix np:", "output.template.nothing silence",
                                             "scan.directories add " + SystemPath(dir / "music")}));
  // The window has its title before the daemon starts, so the first probe can already find it.
  XWindow window(display);
  ASSERT_EQ(window.Send("title Brask/2 - First.mp3 [3:41]"), "ok");
  ChildProcess process(daemon, {{"DISPLAY", display}});
  const auto status = [&] { return ReadFile(dir / "status.txt"); };
  EXPECT_TRUE(WaitUntil([&] { return status() == "np: Band - One\r\n"; })) << status();
  ASSERT_EQ(window.Send("title Brask/2 - Second.mp3 [0:10]"), "ok");
  EXPECT_TRUE(WaitUntil([&] { return status() == "np: Band - Two\r\n"; })) << status();
  ASSERT_EQ(window.Send("close"), "ok");
  EXPECT_TRUE(WaitUntil([&] { return status() == "np: silence\r\n"; })) << status();
  process.WriteInput("q");
  const ProcessResult result = process.Wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::regex_match(result.output, std::regex("[0-9]+\r\n"))) << result.output;
}

TEST(Desktop, TitlesFromAnXServerWithoutWindowManager) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
  RunDaemonAgainstDisplay(display.Name());
}

TEST(Desktop, TitlesFromAnXServerUnderAWindowManager) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
  ChildProcess manager("/usr/bin/evilwm", {{"DISPLAY", display.Name()}}, "", {"-fn", "fixed"});
  // A second client, used only to ask about the window manager; the daemon's window is made later,
  // under the running manager.
  XWindow probe(display.Name());
  // evilwm only runs with its font; wait until it has announced itself on the root.
  ASSERT_TRUE(WaitUntil([&] {
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(kill(manager.Pid(), 0), 0) << "evilwm ended";
    return probe.Send("wmcheck") == "yes";
  }, 10s));
  RunDaemonAgainstDisplay(display.Name());
  manager.Signal(SIGTERM);
}

TEST(Desktop, LongTitlesFromTheDisplayAreCutWithoutSplittingACharacter) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
  TempDir dir;
  const std::string daemon = InstallDaemon(dir, DaemonBinary());
  MakeDirectories(dir / "music");
  // "Brask/2 - " is 10 bytes; 52 bytes of name and then a two-byte character across byte 63.
  const std::string name = std::string(52, 'n') + "\xD0\x96" + "tail.mp3";
  // The prefix and the 52 letters fill 62 bytes, so a cut after 63 would keep half of the next
  // character. That half must go too: the file's name is exactly the 52 letters, and one stray
  // byte more would find nothing.
  WriteFile(dir / ("music/" + std::string(52, 'n')), Mp3Bytes("Cut", "Clean"));
  WriteFile(dir / "vodiru.ctl", ConfigLines({"scan.interval 20", "output.filename " + SystemPath(dir / "status.txt"),
                                             "output.template.nothing silence",
                                             "scan.directories add " + SystemPath(dir / "music")}));
  XWindow window(display.Name());
  ASSERT_EQ(window.Send("title Brask/2 - " + name), "ok");
  ChildProcess process(daemon, {{"DISPLAY", display.Name()}});
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(dir / "status.txt") == " Clean - Cut\r\n"; })) << ReadFile(dir / "status.txt");
}

TEST(Desktop, ADisplayThatGoesAwayMeansNoWindowsAndNoMessages) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
  TempDir dir;
  const std::string daemon = InstallDaemon(dir, DaemonBinary());
  MakeDirectories(dir / "music");
  WriteFile(dir / "music/First.mp3", Mp3Bytes("One", "Band"));
  WriteFile(dir / "vodiru.ctl", ConfigLines({"scan.interval 20", "output.filename " + SystemPath(dir / "status.txt"),
                                             "output.template.nothing silence",
                                             "scan.directories add " + SystemPath(dir / "music")}));
  // Held by pointer so that the window can be closed before the server is stopped, while the test
  // goes on.
  auto window = std::make_unique<XWindow>(display.Name());
  ASSERT_EQ(window->Send("title Brask/2 - First.mp3 [3:41]"), "ok");
  ChildProcess process(daemon, {{"DISPLAY", display.Name()}});
  const auto status = [&] { return ReadFile(dir / "status.txt"); };
  EXPECT_TRUE(WaitUntil([&] { return status() == " Band - One\r\n"; })) << status();
  window.reset();
  display.Stop();
  EXPECT_TRUE(WaitUntil([&] { return status() == " silence\r\n"; })) << status();
  // Ticks without a display, each trying to connect again and writing the nothing line.
  NameEvents statusWrites(dir.Path(), "status.txt", NameEvents::kWritten);
  ASSERT_TRUE(WaitUntil([&] { return statusWrites.Count() >= 10; }));
  EXPECT_EQ(process.OutputSoFar(), "");
  process.WriteInput("q");
  const ProcessResult result = process.Wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::regex_match(result.output, std::regex("[0-9]+\r\n"))) << result.output;
}

TEST(Desktop, AKeyInARealTerminalEndsTheRunAndTheTerminalIsRestored) {
  ASSERT_TRUE(ProgramExists("tmux"));
  TempDir dir;
  const std::string daemon = InstallDaemon(dir, DaemonBinary());
  WriteFile(dir / "vodiru.ctl", ConfigLines({"scan.interval 20", "output.filename " + SystemPath(dir / "status.txt")}));
  // The script saves the terminal's settings before and after the run, and the exit code between.
  // Its read then takes the same x that ended the daemon, as only one is sent: the daemon must
  // notice the key without consuming it. The key file is written last, so its content means the
  // other files are complete.
  WriteFile(dir / "session.sh",
            "cd " + dir.Path() + "\n"
            "stty -g > before\n"
            "./vodiru > out\n"
            "echo $? > rc\n"
            "stty -g > after\n"
            "read -t 5 -n 1 key; echo \"$key\" > key\n"
            "sleep 30\n");
  // A socket named after this process keeps the session apart from the user's own and from
  // parallel runs, and the empty configuration shuts out personal settings.
  const std::string tmux = "tmux -L vodiru-test-" + std::to_string(getpid()) + " -f /dev/null ";
  ASSERT_EQ(std::system((tmux + "new-session -d -s daemon -x 80 -y 24 'bash " + dir.Path() + "/session.sh'").c_str()), 0);
  // The key may be sent only once the daemon is ticking, so that it arrives during the run.
  EXPECT_TRUE(WaitUntil([&] { return PathExists(dir / "status.txt"); }));
  EXPECT_EQ(std::system((tmux + "send-keys -t daemon x").c_str()), 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(dir / "key") == "x\n"; })) << ReadFile(dir / "key");
  std::system((tmux + "kill-server").c_str());
  EXPECT_EQ(ReadFile(dir / "rc"), "0\n");
  EXPECT_TRUE(std::regex_match(ReadFile(dir / "out"), std::regex("[0-9]+\r\n")));
  // Two empty files would also be equal, so first make sure that stty printed something.
  EXPECT_FALSE(ReadFile(dir / "before").empty());
  EXPECT_EQ(ReadFile(dir / "before"), ReadFile(dir / "after"));
}

}  // namespace
