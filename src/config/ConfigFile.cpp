/*
 * Reads a configuration file and the files it includes into one flat vector of entries, then
 * answers queries by scanning that vector. Load passes each line to HandleLine, which stores an
 * entry or, for an include, calls Load again, so included entries land at the place of the include
 * line. currentSource_, includeLine_ and reading_ carry the position through this recursion. Find
 * counts matches from the front, so for a single value the earliest entry of a key wins.
 */
#include "ConfigFile.h"

#include <algorithm>

#include "Runtime.h"
#include "TextFileReader.h"
#include "TextHelpers.h"

namespace {

constexpr std::size_t kEntryGrowth = 10;

void FatalIfFailed(APIRET rc) {
  if (rc != NO_ERROR) InOutError(rc);
}

bool StartsWithSemicolon(const Text& text) { return !text.Empty() && text.At(0) == ';'; }

// The text without its first `count` bytes.
Text WithoutPrefix(Text text, std::size_t count) {
  text.Delete(0, count);
  return text;
}

}  // namespace

ConfigFile::ConfigFile(const Text& path) {
  entries_.reserve(kEntryGrowth);
  TextFileReader probeFile;
  if (probeFile.Open(path) != NO_ERROR) return;
  exists_ = true;
  probeFile.Close();
  Load(path);
}

std::uint32_t ConfigFile::NoteSource(const Text& path, ConfigSource::Outcome outcome) {
  sources_.push_back(ConfigSource{path, outcome, sources_.empty() ? 0 : currentSource_, includeLine_});
  return static_cast<std::uint32_t>(sources_.size() - 1);
}

void ConfigFile::Load(const Text& path) {
  using Outcome = ConfigSource::Outcome;
  if (!FileExists(path)) {
    NoteSource(path, Outcome::Missing);
    return;
  }
  // reading_ also holds the first file, so its size here is the nesting depth of the file about to
  // be read: depth 16 is still read, depth 17 is noted as too deep.
  if (reading_.size() > kMaxIncludeDepth) {
    NoteSource(path, Outcome::TooDeep);
    return;
  }
  // Only files still being read count, so a file may be included twice in succession, and its
  // entries are then added twice.
  if (std::find(reading_.begin(), reading_.end(), path) != reading_.end()) {
    NoteSource(path, Outcome::AlreadyBeingRead);
    return;
  }
  TextFileReader file;
  FatalIfFailed(file.Open(path));
  reading_.push_back(path);
  const std::uint32_t outer = currentSource_;
  // NoteSource runs before the assignment and so records the including file as the source; the
  // index kept in outer is put back after the loop, so that later lines of that file are credited
  // to it.
  currentSource_ = NoteSource(path, Outcome::Read);
  for (std::uint32_t number = 1;; ++number) {
    bool atEnd = false;
    FatalIfFailed(file.AtEnd(&atEnd));
    if (atEnd) break;
    Text line;
    FatalIfFailed(file.ReadLine(&line));
    HandleLine(path, line, number);
  }
  currentSource_ = outer;
  reading_.pop_back();
  FatalIfFailed(file.Close());
}

void ConfigFile::HandleLine(const Text& path, Text line, std::uint32_t number) {
  line = TrimSpaces(line);
  if (line.Empty() || StartsWithSemicolon(line)) return;
  const Text key = ExtractWord(1, line, kTabAndSpace);
  const Text rest = TrimSpaces(WithoutPrefix(line, key.Length()));
  // A rest that starts with a semicolon is all comment and gives an empty value; "scan.interval
  // 500 ; fast" gives "500".
  const Text value = StartsWithSemicolon(rest) ? Text() : TrimSpaces(ExtractWord(1, rest, kSemicolon));
  if (LowerCaseCp866(key) == Text("@include")) {
    const Text directory = FileDirectory(path);
    // Set before Load, whose NoteSource stores it as the line of the include.
    includeLine_ = number;
    Load(directory.Empty() ? value : directory + "\\" + value);
    return;
  }
  AddEntry(key, value, number);
}

void ConfigFile::AddEntry(const Text& key, const Text& value, std::uint32_t line) {
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() + kEntryGrowth);
  entries_.push_back(ConfigEntry{key, value, currentSource_, line});
}

Text ConfigFile::Find(const Text& key, std::int32_t n) const {
  if (n < 1) return Text();
  const Text wanted = LowerCaseCp866(key);
  std::int32_t matches = 0;
  for (const ConfigEntry& entry : entries_) {
    // The count rises only when the key matches, so n = 2 returns the second entry of that key,
    // whatever lies between.
    if (LowerCaseCp866(entry.Key) == wanted && ++matches == n) return entry.Value;
  }
  return Text();
}

std::int32_t ConfigFile::GetInt(const Text& key, std::int32_t n) const {
  return StrToIntOrZero(Find(key, n));
}

bool ConfigFile::GetBool(const Text& key, std::int32_t n) const { return IsTrue(Find(key, n)); }

bool ConfigFile::IsTrue(const Text& text) {
  const Text lower = LowerCaseCp866(text);
  return lower == Text("yes") || lower == Text("true") || lower == Text("yeah");
}

std::unique_ptr<StringList> ConfigFile::GetList(const Text& key) const {
  auto list = std::make_unique<StringList>();
  if (!HasKey(key)) return list;
  for (std::int32_t occurrence = 1;; ++occurrence) {
    const Text v = Find(key, occurrence);
    // An occurrence without a value ends the list just as running out of occurrences does, so
    // later commands are not reached.
    if (v.Empty()) break;
    const Text command = LowerCaseCp866(ExtractWord(1, v, kTabAndSpace));
    if (command == Text("kill")) {
      list->Clear();
    } else if (command == Text("replace")) {
      list->Clear();
      // The number removed is the command's length plus one separator: 7 + 1 here, 3 + 1 for add,
      // 11 + 1 for replacefile.
      list->Add(TrimSpaces(WithoutPrefix(v, 8)));
    } else if (command == Text("add")) {
      list->Add(TrimSpaces(WithoutPrefix(v, 4)));
    } else if (command == Text("addfile")) {
      AddFile(list.get(), TrimSpaces(WithoutPrefix(v, 8)));
    } else if (command == Text("replacefile")) {
      list->Clear();
      AddFile(list.get(), TrimSpaces(WithoutPrefix(v, 12)));
    }
  }
  return list;
}

void ConfigFile::AddFile(StringList* list, const Text& name) {
  if (!FileExists(name)) return;
  TextFileReader file;
  if (file.Open(name) != NO_ERROR) return;
  for (;;) {
    bool atEnd = false;
    if (file.AtEnd(&atEnd) != NO_ERROR || atEnd) break;
    Text line;
    if (file.ReadLine(&line) != NO_ERROR) break;
    list->Add(line);
  }
  file.Close();
}
