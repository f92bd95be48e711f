// Helpers shared by the tests: temporary directories, files, and the daemon run as a process.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A fresh directory below /tmp, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // The path of a name inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirectories(const std::string& path);
// The host path in system form: every "/" becomes "\".
std::string SystemPath(const std::string& hostPath);

// The outcome of a process: its exit code (or 128 + signal) and everything it wrote to stdout.
struct ProcessResult {
  int exitCode = -1;
  std::string output;
  bool timedOut = false;
};

// A process started from a program with extra environment variables, its standard input a
// pipe the test writes to and its standard output a pipe the test reads.
class ChildProcess {
 public:
  // `initialInput` is in the pipe before the process starts.
  ChildProcess(const std::string& program, const std::map<std::string, std::string>& environment = {},
               const std::string& initialInput = "", const std::vector<std::string>& arguments = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  void WriteInput(const std::string& bytes);
  void CloseInput();
  void Signal(int signal);
  // Waits for the end, killing the process after the time-out, and collects its output.
  ProcessResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Output read so far, without waiting for the end.
  const std::string& OutputSoFar();

 private:
  void DrainOutput(int waitMs);

  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string collected_;
  bool ended_ = false;
};

// Copies the built daemon (or another program) into the directory as "vodiru", so that it
// finds the vodiru.ctl placed there. Returns the path of the copy.
std::string InstallDaemon(const TempDir& dir, const std::string& program);
// The path of the built daemon and of its build with the fake timer machinery.
std::string DaemonBinary();
std::string FakeTimerDaemonBinary();
// The daemon built to write its open descriptors, as it ends, to the file VODIRU_FD_REPORT names.
std::string FdReportDaemonBinary();

// Counts what happens to one name in a directory, by inotify: its opens (kOpened), or the ends
// of its writes (kWritten: a close after writing, or another file renamed onto it). The
// count starts when the object is made.
class NameEvents {
 public:
  enum Kind { kOpened, kWritten };
  NameEvents(const std::string& directory, const std::string& name, Kind kind);
  ~NameEvents();
  NameEvents(const NameEvents&) = delete;
  NameEvents& operator=(const NameEvents&) = delete;
  long Count();

 private:
  int fd_;
  std::string name_;
  std::uint32_t counted_;
  long count_ = 0;
};

// Polls until the predicate holds or the time-out passes; returns the last result.
template <typename Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return predicate();
    struct timespec pause { 0, 5000000 };
    nanosleep(&pause, nullptr);
  }
  return true;
}

// A configuration file's text from lines, each ended by CR LF.
std::string ConfigLines(const std::vector<std::string>& lines);
