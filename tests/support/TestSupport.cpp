/*
 * Gives tests scratch files, child processes with piped input and output, and counts of file
 * events. A ChildProcess owns its pid and the two pipe ends left open in the parent; -1 marks an
 * end already closed. DrainOutput gathers output in one buffer for both OutputSoFar and Wait, so
 * reading early takes nothing from the final result. NameEvents likewise keeps a running total,
 * since reading events removes them from the kernel's queue.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TempDir::TempDir() {
  char pattern[] = "/tmp/vodiru-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, which lets callers poll for one not yet
  // written.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool PathExists(const std::string& path) {
  // lstat does not follow links, so a dangling link counts as existing.
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

void MakeDirectories(const std::string& path) { std::filesystem::create_directories(path); }

std::string SystemPath(const std::string& hostPath) {
  std::string system = hostPath;
  std::replace(system.begin(), system.end(), '/', '\\');
  return system;
}

std::string ConfigLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

ChildProcess::ChildProcess(const std::string& program,
                           const std::map<std::string, std::string>& environment,
                           const std::string& initialInput, const std::vector<std::string>& arguments) {
  int in[2], out[2];
  // Close-on-exec drops the child's spare pipe ends at execv, while the copies dup2 makes on 0 and
  // 1 stay open. A child that kept the write end of its own input would never see it end after
  // CloseInput.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (!initialInput.empty() && write(in[1], initialInput.data(), initialInput.size()) < 0) {
    throw std::runtime_error("pipe write");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(in[0]);
  // With the parent's copy closed, reads reach end of file once the last writer is gone.
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

ChildProcess::~ChildProcess() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
}

void ChildProcess::WriteInput(const std::string& bytes) {
  if (input_ < 0) return;
  if (write(input_, bytes.data(), bytes.size()) < 0) {
    // The process may have ended already; its exit code tells the test what happened.
  }
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void ChildProcess::Signal(int signal) { kill(pid_, signal); }

void ChildProcess::DrainOutput(int waitMs) {
  if (output_ < 0) return;
  pollfd watch{output_, POLLIN, 0};
  while (poll(&watch, 1, waitMs) > 0) {
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) {
      close(output_);
      output_ = -1;
      return;
    }
    collected_.append(buffer, static_cast<std::size_t>(got));
    // Only the first poll waits; later ones take what is already there.
    waitMs = 0;
  }
}

const std::string& ChildProcess::OutputSoFar() {
  DrainOutput(0);
  return collected_;
}

ProcessResult ChildProcess::Wait(std::chrono::milliseconds timeout) {
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    // Reading while waiting keeps a child that fills the pipe from blocking and never ending.
    DrainOutput(10);
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
  }
  // The pid is reaped and may be reused, so the destructor must not signal it. Output written just
  // before the end can still be in the pipe, so reading goes on to end of file.
  ended_ = true;
  while (output_ >= 0) DrainOutput(100);
  result.output = collected_;
  // A process ended by SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string InstallDaemon(const TempDir& dir, const std::string& program) {
  const std::string copy = dir / "vodiru";
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  return copy;
}

std::string DaemonBinary() { return VODIRU_BINARY; }
std::string FakeTimerDaemonBinary() { return VODIRU_FAKE_TIMER_BINARY; }
std::string FdReportDaemonBinary() { return VODIRU_FD_REPORT_BINARY; }

NameEvents::NameEvents(const std::string& directory, const std::string& name, Kind kind)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(name) {
  if (fd_ < 0) throw std::runtime_error("inotify_init1 failed");
  counted_ = kind == kOpened ? IN_OPEN : IN_CLOSE_WRITE | IN_MOVED_TO;
  // The kernel merges an event with the one before it when the two are alike and unread: the
  // events in between (a close after each open, an open before each write) keep them apart.
  const std::uint32_t mask = kind == kOpened ? IN_OPEN | IN_CLOSE_NOWRITE : IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO;
  if (inotify_add_watch(fd_, directory.c_str(), mask) < 0) throw std::runtime_error("cannot watch " + directory);
}

NameEvents::~NameEvents() { close(fd_); }

long NameEvents::Count() {
  alignas(inotify_event) char buffer[65536];
  // The descriptor does not block: read fails once the queue is empty, which ends the loop.
  for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in length because the name is padded with null bytes; comparing it as a C
      // string ignores the padding.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len > 0 && (event->mask & counted_) != 0 && name_ == event->name) ++count_;
    }
  }
  return count_;
}
