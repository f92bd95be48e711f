/*
 * Answers the command line's single argument. For --check it reads the configuration with the
 * daemon's own ConfigPath and ReadSettings, and Check then prints the resulting program-wide
 * values and collects problems as sentences. Checks of single lines work on the entries of
 * ConfigFile, which know their file and line, while the checks of interval, folders and status
 * file work on the values as read. ReadSettings has to run before Check, because the scan folders
 * are dereferenced without a test.
 */
#include "ConfigCheck.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "DaemonMain.h"
#include "DosFiles.h"
#include "DosFind.h"
#include "MediaPlayers.h"
#include "PMWin.h"
#include "ProgramValues.h"
#include "TextHelpers.h"

namespace {

// Written in lower case because CheckEntries lowers a key before looking it up. A setting added to
// ReadSettings belongs here too, or the check reports it as unknown.
constexpr const char* kKnownKeys[] = {
    "scan.interval",          "scan.directories",        "output.filename", "output.template.prefix",
    "output.template.suffix", "output.template.nothing", "output.lowerize", "output.encoding",
    "output.atomic",          "probe.mpris",             "tags.codepage",   "tags.read",
};
// Has the same value as kWaitTimeout in the daemon, which is a separate constant; the two must
// change together, and so must the number in the messages of CheckInterval.
constexpr std::int32_t kLongestInterval = 15000;  // the tick loop's wait

// Output for a person at a Linux terminal: LF line ends.
void Print(std::string_view text, HFILE file = HF_STDOUT) {
  ULONG written = 0;
  DosWrite(file, text.data(), static_cast<ULONG>(text.size()), &written);
}

// Included paths are joined with a backslash, so the copy made for display is turned to forward
// slashes; the path used for opening files stays as it is.
std::string LinuxPath(const Text& systemPath) {
  std::string path(systemPath.View());
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Built by appending: GCC 12 warns falsely of an overlap in the "\"" + text form.
std::string Quoted(const Text& text) {
  std::string quoted = "\"";
  quoted += text.View();
  quoted += '"';
  return quoted;
}

// The edit distance between two short keys.
std::size_t Distance(std::string_view a, std::string_view b) {
  // One row of the distance table is enough: after round i, row[j] is the cost of turning the
  // first i letters of a into the first j letters of b. Two swapped letters cost 2, so "tags.raed"
  // is 2 away from "tags.read".
  std::vector<std::size_t> row(b.size() + 1);
  // Before any letter of a is used, reaching j letters of b takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, since the next column needs this value of the previous
      // round as its diagonal.
      const std::size_t above = row[j];
      // The three choices are dropping a letter of a, inserting a letter of b, and replacing one,
      // which is free when the letters are equal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known key nearest to a misspelt one, or null when none is close.
const char* NearestKey(std::string_view key) {
  const char* nearest = nullptr;
  // With the strict comparison below, a start of 4 accepts distances up to 3, and on a tie the key
  // listed first stays. "scan.intervall" is 1 away from "scan.interval" and gets that suggestion.
  std::size_t best = 4;
  for (const char* known : kKnownKeys) {
    const std::size_t distance = Distance(key, known);
    if (distance < best) {
      best = distance;
      nearest = known;
    }
  }
  return nearest;
}

bool IsKnownKey(std::string_view key) {
  // The string_view on the left makes this a comparison of characters, not of pointers.
  return std::any_of(std::begin(kKnownKeys), std::end(kKnownKeys), [key](const char* known) { return key == known; });
}

// Holds only a reference to the ConfigFile, which must outlive it. The steps print what they
// report at once and add problems to problems_, so one problem does not hide the next; Run lists
// them last and returns 0 only when there are none.
class Check {
 public:
  explicit Check(const ConfigFile& config) : config_(config) {}

  int Run() {
    ReportSources();
    ReportSettings();
    char titles[512];
    WinQueryTitleSource(titles, sizeof titles);
    Print(std::string("titles come from ") + titles + "\n");
    if (ProbeMpris) {
      Print(std::string("players also come from the session bus (MPRIS), ") +
            (WinPlayerBusAvailable() ? "reachable now" : "not reachable now; it is tried again at every tick") + "\n");
      WinReleasePlayers();
    }
    CheckEntries();
    CheckInterval();
    CheckDirectories();
    CheckStatusFile();
    if (problems_.empty()) {
      Print("no problems found\n");
      return 0;
    }
    Print("problems:\n");
    for (const std::string& problem : problems_) Print("  " + problem + "\n");
    Print(std::to_string(problems_.size()) + (problems_.size() == 1 ? " problem" : " problems") + " found\n");
    return 1;
  }

 private:
  // The source is an index into Sources(), the form in which both entries and includes keep their
  // file.
  std::string Where(std::uint32_t source, std::uint32_t line) const {
    return LinuxPath(config_.Sources()[source].Path) + " line " + std::to_string(line);
  }

  void ReportSources() {
    using Outcome = ConfigSource::Outcome;
    const auto& sources = config_.Sources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const ConfigSource& source = sources[i];
      // The first source is the configuration file itself, which no include names, so it has no
      // place to show.
      if (i == 0) {
        Print("read " + LinuxPath(source.Path) + "\n");
        continue;
      }
      const std::string from = " (@include at " + Where(source.Source, source.Line) + ")";
      if (source.Result == Outcome::Read) {
        Print("read " + LinuxPath(source.Path) + from + "\n");
      } else if (source.Result == Outcome::Missing) {
        problems_.push_back("the included file " + LinuxPath(source.Path) + " does not exist or cannot be read" + from);
      } else if (source.Result == Outcome::AlreadyBeingRead) {
        problems_.push_back("the included file " + LinuxPath(source.Path) + " is already being read; skipped" + from);
      } else {
        problems_.push_back("the included file " + LinuxPath(source.Path) + " is nested more than " +
                            std::to_string(kMaxIncludeDepth) + " deep; skipped" + from);
      }
    }
  }

  void Setting(const char* key, const std::string& value) {
    std::string line = "  " + std::string(key);
    // The longest key has 23 letters and the indent takes 2, so values start in one column with at
    // least two spaces before them. A longer key would be cut here, so the width has to grow with
    // it.
    line.resize(27, ' ');
    // HasKey is false for a key written without a value as well, so such a key is also shown as
    // not set.
    Print(line + value + (config_.HasKey(key) ? "" : " (default: not set)") + "\n");
  }

  void ReportSettings() {
    Print("settings, as the daemon will use them:\n");
    Setting("scan.interval", std::to_string(ScanInterval) + " ms");
    std::string directories;
    for (std::size_t i = 0; i < ScanDirectories->Count(); ++i) {
      const Text* directory = ScanDirectories->At(i);
      directories += (i > 0 ? ", " : "") + (directory != nullptr ? LinuxPath(*directory) : std::string("(empty)"));
    }
    Setting("scan.directories", directories.empty() ? "none" : directories);
    Setting("output.filename", OutputFileName.Empty() ? "none: the lines go to standard output" : LinuxPath(OutputFileName));
    Setting("output.template.prefix", Quoted(OutputPrefix));
    Setting("output.template.suffix", Quoted(OutputSuffix));
    Setting("output.template.nothing", Quoted(OutputNothing));
    Setting("output.lowerize", OutputLowerize ? "yes" : "no");
    Setting("output.encoding", OutputUtf8 ? "utf-8" : "code page 866");
    Setting("output.atomic", OutputAtomic ? "yes" : "no");
    Setting("tags.codepage", TagCodePageName(TagsCodePage));
    Setting("tags.read", TagsReadAll ? "all" : "id3v1");
    Setting("probe.mpris", ProbeMpris ? "yes" : "no");
  }

  void CheckEntries() {
    const auto& entries = config_.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ConfigEntry& entry = entries[i];
      // Lowered as Find does it, so a key counts as known or repeated here in the same letter
      // cases in which the daemon would match it.
      const Text key = LowerCaseCp866(entry.Key);
      const std::string where = Where(entry.Source, entry.Line);
      if (!IsKnownKey(key.View())) {
        const char* nearest = NearestKey(key.View());
        problems_.push_back(where + ": unknown key " + Quoted(entry.Key) + ", which the daemon ignores" +
                            (nearest != nullptr ? std::string("; did you mean \"") + nearest + "\"?" : ""));
        continue;
      }
      if (!entry.Value.Empty() && entry.Value.At(0) == '\t') {
        problems_.push_back(where + ": a TAB between " + Quoted(entry.Key) +
                            " and its value stays part of the value; use spaces");
      }
      // The one key that may repeat: GetList works through its occurrences as commands, while the
      // other settings are read from the first entry alone.
      if (key == Text("scan.directories")) continue;
      // Searches only the entries before this one, so reaching the end of that range means this is
      // the key's first occurrence. Later ones are reported and not checked further, since their
      // values have no effect.
      const auto first = std::find_if(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i),
                                      [&key](const ConfigEntry& other) { return LowerCaseCp866(other.Key) == key; });
      if (first != entries.begin() + static_cast<std::ptrdiff_t>(i)) {
        problems_.push_back(where + ": " + Quoted(entry.Key) + " is given again; only the first, at " +
                            Where(first->Source, first->Line) + ", counts");
        continue;
      }
      CheckChoice(entry, key, where);
    }
  }

  // A value the daemon reads as its default because it knows no other of that name.
  void CheckChoice(const ConfigEntry& entry, const Text& key, const std::string& where) {
    const Text value = LowerCaseCp866(entry.Value);
    // Auto is also the answer for a name that is not known, so it points to a mistake only when
    // the value is something other than "auto" itself.
    if (key == Text("tags.codepage") && value != Text("auto") &&
        TagCodePageNamed(value.View()) == TagCodePage::Auto) {
      problems_.push_back(where + ": " + Quoted(entry.Value) +
                          " is no code page the daemon knows, so auto is used; give auto, windows-1251, koi8-r, "
                          "cp866, latin-1, windows-1252 or utf-8");
    }
    // ReadSettings compares with "all" alone, so a misspelt or empty value turns into id3v1
    // without notice; only id3v1 written out is accepted as meant.
    if (key == Text("tags.read") && value != Text("all") && value != Text("id3v1")) {
      problems_.push_back(where + ": " + Quoted(entry.Value) + " reads as id3v1; give all or id3v1");
    }
  }

  void CheckInterval() {
    if (ScanInterval <= 0) {
      problems_.push_back("scan.interval " + std::to_string(ScanInterval) +
                          ": the timer refuses it and the daemon stops at once; give 1 to 15000 ms");
    } else if (ScanInterval > kLongestInterval) {
      problems_.push_back("scan.interval " + std::to_string(ScanInterval) +
                          ": above 15000 ms the first wait times out and the daemon stops");
    }
  }

  void CheckDirectories() {
    if (ScanDirectories->Count() == 0) problems_.push_back("scan.directories names no folder: no file is ever found");
    for (std::size_t i = 0; i < ScanDirectories->Count(); ++i) {
      const Text* directory = ScanDirectories->At(i);
      // A null entry stands for an empty text, such as a blank line in a file named by addfile. It
      // has to be skipped before the path is used below.
      if (directory == nullptr) {
        problems_.push_back("scan.directories has an empty entry, which names no folder");
        continue;
      }
      FILESTATUS3 status{};
      // The tests go from existence to kind to reading, so each folder gets at most one problem,
      // the most basic one.
      if (DosQueryPathInfo(directory->CStr(), FIL_STANDARD, &status, sizeof status) != NO_ERROR) {
        problems_.push_back("the scan folder " + LinuxPath(*directory) + " does not exist");
      } else if (!(status.attrFile & FILE_DIRECTORY)) {
        problems_.push_back("the scan folder " + LinuxPath(*directory) + " is not a folder");
      } else if (!CanList(*directory)) {
        problems_.push_back("the scan folder " + LinuxPath(*directory) + " cannot be read");
      }
    }
  }

  // Finds out whether the folder can be read by starting a real search in it, as no attribute in
  // the status above tells this.
  static bool CanList(const Text& directory) {
    const Text pattern = AddBackslash(directory) + "*.*";
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    const bool listed = DosFindFirst(pattern.CStr(), &handle, FILE_DIRECTORY, &found, sizeof found, &count,
                                     FIL_STANDARD) == NO_ERROR;
    // Only a search that started has a handle to close; the cache is released in either case.
    if (listed) DosFindClose(handle);
    DosReleaseFindCache();
    return listed;
  }

  void CheckStatusFile() {
    // Without a file name the lines go to standard output, so there is no folder to test.
    if (OutputFileName.Empty()) return;
    // Either separator may have been written.
    const std::size_t separator = OutputFileName.View().find_last_of("\\/");
    // "status/now.txt" gives "status". A bare file name gives an empty directory, which is shown
    // as the current folder.
    const Text directory(separator == std::string_view::npos ? std::string_view() : OutputFileName.View().substr(0, separator));
    const std::string shown = directory.Empty() ? std::string("the current folder") : LinuxPath(directory);
    const APIRET rc = DosQueryDirWritable(directory.CStr());
    // Both codes mean that the folder is missing; other failures are reported as not writable.
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) {
      problems_.push_back("the status file's folder " + shown + " does not exist");
    } else if (rc != NO_ERROR) {
      problems_.push_back("the status file's folder " + shown + " is not writable");
    }
  }

  const ConfigFile& config_;
  std::vector<std::string> problems_;
};

int CheckConfiguration() {
  const Text configPath = ConfigPath();
  ConfigFile config(configPath);
  // Ends before ReadSettings, which would otherwise report a list of defaults for a file that was
  // not read.
  if (!config.Exists()) {
    Print("no configuration: " + LinuxPath(configPath) + " does not exist or cannot be read\n");
    Print("1 problem found\n");
    return 1;
  }
  ReadSettings(config);
  const int result = Check(config).Run();
  // Run reads this list, so it is released only after the result is known.
  ScanDirectories.reset();
  return result;
}

constexpr std::string_view kUsage = "usage: vodiru [--check | --help | --version]\n";

}  // namespace

int RunCommandLine(std::string_view argument) {
  if (argument == "--check") return CheckConfiguration();
  if (argument == "--help" || argument == "-h") {
    Print(kUsage);
    Print("\n"
          "A resident \"now playing\" daemon: it reads the desktop's window titles, finds the playing\n"
          "file in the configured folders and writes a one-line status file. It reads vodiru.ctl\n"
          "beside its executable and runs until a key is pressed in its terminal (or SIGTERM).\n"
          "\n"
          "  (no argument)  run the daemon\n"
          "  --check        read the configuration as the daemon would, print the settings and\n"
          "                 every problem found; exit 0 when there is none, 1 otherwise\n"
          "  --help         print this help\n"
          "  --version      print the version\n");
    return 0;
  }
  if (argument == "--version") {
    // The pieces are joined at compile time, so VODIRU_VERSION has to be a string literal.
    Print("vodiru " VODIRU_VERSION "\n");
    return 0;
  }
  // Goes to standard error with the usage line, leaving standard output empty when the argument is
  // wrong.
  Print("vodiru: unknown argument \"" + std::string(argument) + "\"\n", HF_STDERR);
  Print(kUsage, HF_STDERR);
  return 2;
}
