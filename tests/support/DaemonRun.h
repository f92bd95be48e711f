// The daemon installed in a temporary directory with its own configuration, music trees and
// titles file, run as a process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

// The bytes of a small MP3 file: a frame header, some audio bytes and an ID3v1 tag.
std::string Mp3Bytes(const std::string& title, const std::string& artist);

class DaemonRun {
 public:
  explicit DaemonRun(const std::string& program = DaemonBinary());

  std::string Path(const std::string& name) const { return dir_ / name; }
  void AddSong(const std::string& path, const std::string& title, const std::string& artist);
  // Replaces the titles file whole, as a feeding program should.
  void SetTitles(const std::vector<std::string>& titles);
  // Writes vodiru.ctl (the extra lines, then the interval, the status file, prefix "np:",
  // nothing text "silence" and the trees) and starts the daemon on the titles file.
  void Start(const std::vector<std::string>& trees, const std::vector<std::string>& extraLines = {},
             const std::map<std::string, std::string>& environment = {}, int intervalMs = 20);
  std::string Status() const { return ReadFile(Path("status.txt")); }
  bool StatusBecomes(const std::string& line) {
    return WaitUntil([&] { return Status() == line; });
  }
  // Removes the status file and returns the first whole line the daemon writes to it again.
  std::string NextStatus();
  // Removes the status file and waits until the daemon has written it again with this line.
  // For ticks that write more than one line, where a read in the middle of a tick would find
  // an earlier one.
  bool RewrittenAs(const std::string& line);
  // Waits until the daemon has run at least this many more ticks (each reads the titles file);
  // false when it has not within ten seconds.
  bool WaitForTicks(int ticks);
  // How often the daemon has read its titles file so far: twice a tick.
  long TitleReads() { return titleReads_->Count(); }
  ChildProcess& Process() { return *process_; }
  // Sends a key and waits for the end.
  ProcessResult Stop();

 private:
  TempDir dir_;
  std::string daemon_;
  std::unique_ptr<NameEvents> titleReads_;
  std::unique_ptr<ChildProcess> process_;
};
