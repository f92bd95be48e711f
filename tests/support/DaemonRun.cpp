/*
 * Runs the daemon on files in a temporary directory and observes it through them and its process.
 * Start writes the settings, begins counting opens of the titles file and then launches the
 * process; the tick waits, Process and Stop use objects it creates, so it has to come first. Songs
 * and titles can be set up before it. The status functions read the file that the settings name.
 */
#include "DaemonRun.h"

#include <cstdio>

std::string Mp3Bytes(const std::string& title, const std::string& artist) {
  std::string tag = "TAG";
  for (std::string field : {title, artist}) {
    // Cuts or pads to exactly 30 bytes, so the title starts at byte 3 of the tag and the artist at
    // byte 33.
    field.resize(30, '\0');
    tag += field;
  }
  tag.resize(128, '\0');
  return "\xFF\xFB\x90\x64" + std::string(400, '\0') + tag;
}

DaemonRun::DaemonRun(const std::string& program) : daemon_(InstallDaemon(dir_, program)) {}

void DaemonRun::AddSong(const std::string& path, const std::string& title, const std::string& artist) {
  const std::string full = Path(path);
  MakeDirectories(full.substr(0, full.rfind('/')));
  WriteFile(full, Mp3Bytes(title, artist));
}

void DaemonRun::SetTitles(const std::vector<std::string>& titles) {
  std::string text;
  for (const std::string& title : titles) text += title + "\n";
  WriteFile(Path("titles.new"), text);
  // Readers find either the old list or the new one, whole. The temporary name also keeps this
  // write out of the count of opens.
  std::rename(Path("titles.new").c_str(), Path("titles").c_str());
}

void DaemonRun::Start(const std::vector<std::string>& trees, const std::vector<std::string>& extraLines,
                      const std::map<std::string, std::string>& environment, int intervalMs) {
  // The first occurrence of a key counts: the extra lines come first, so that they can
  // override the usual settings.
  std::vector<std::string> lines = extraLines;
  for (const std::string& line : {"scan.interval " + std::to_string(intervalMs),
                                  "output.filename " + SystemPath(Path("status.txt")),
                                  std::string("output.template.prefix np:"), std::string("output.template.nothing silence")}) {
    lines.push_back(line);
  }
  for (const std::string& tree : trees) lines.push_back("scan.directories add " + SystemPath(Path(tree)));
  WriteFile(Path("vodiru.ctl"), ConfigLines(lines));
  if (!PathExists(Path("titles"))) SetTitles({});
  std::map<std::string, std::string> variables = environment;
  // emplace keeps a value the caller gave for this key.
  variables.emplace("VODIRU_SWITCH_LIST", Path("titles"));
  titleReads_ = std::make_unique<NameEvents>(dir_.Path(), "titles", NameEvents::kOpened);
  process_ = std::make_unique<ChildProcess>(daemon_, variables);
}

bool DaemonRun::WaitForTicks(int ticks) {
  // At 10 reads, waiting for 3 ticks ends at 16.
  const long until = TitleReads() + 2L * ticks;
  return WaitUntil([&] { return TitleReads() >= until; });
}

std::string DaemonRun::NextStatus() {
  std::remove(Path("status.txt").c_str());
  // The file is rewritten in place: a read can find it empty or partial between a tick's
  // truncation and its write, so the first whole line read is the answer.
  std::string line;
  WaitUntil([&] {
    line = Status();
    return line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
  });
  // After a time-out this is the last text read, perhaps empty or partial.
  return line;
}

bool DaemonRun::RewrittenAs(const std::string& line) {
  std::remove(Path("status.txt").c_str());
  return StatusBecomes(line);
}

ProcessResult DaemonRun::Stop() {
  process_->WriteInput("q");
  return process_->Wait();
}
