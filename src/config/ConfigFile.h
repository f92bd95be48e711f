// The configuration file and its included files, held as key/value entries in reading order,
// with text, integer, boolean and list queries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "BoundedText.h"
#include "StringList.h"

struct ConfigEntry {
  Text Key;    // the first word of the line, as written
  Text Value;  // what follows the key up to the first ";", trimmed of spaces
  std::uint32_t Source = 0;  // the index of its file in Sources()
  std::uint32_t Line = 0;    // counted from 1
};

// A file the configuration named, and what became of it.
struct ConfigSource {
  enum class Outcome { Read, Missing, AlreadyBeingRead, TooDeep };
  Text Path;
  Outcome Result = Outcome::Read;
  std::uint32_t Source = 0;  // the file whose include named it (itself for the first)
  std::uint32_t Line = 0;    // the line of that include; 0 for the first file
};

class ConfigFile {
 public:
  // Reads the file and everything it includes when it can be opened; see Exists.
  explicit ConfigFile(const Text& path);
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  virtual ~ConfigFile() = default;

  // Whether the file could be opened for reading at construction.
  bool Exists() const { return exists_; }
  const std::vector<ConfigEntry>& Entries() const { return entries_; }
  // Every file read or named by an include, in the order they were met.
  const std::vector<ConfigSource>& Sources() const { return sources_; }

  // Reads one file into the entries, with its includes; a missing file is skipped, and an
  // I/O failure on an existing one ends the program with its fatal-error report.
  void Load(const Text& path);

  // The value of the n-th entry (from 1) whose key matches regardless of letter case, or an
  // empty text; n below 1 gives an empty text.
  Text Find(const Text& key, std::int32_t n) const;
  Text GetString(const Text& key) const { return Find(key, 1); }
  std::int32_t GetInt(const Text& key, std::int32_t n = 1) const;
  bool GetBool(const Text& key, std::int32_t n = 1) const;
  bool HasKey(const Text& key) const { return !GetString(key).Empty(); }
  // The list that the key's occurrences build with the commands kill, replace, add, addfile
  // and replacefile; the caller owns it.
  std::unique_ptr<StringList> GetList(const Text& key) const;

  // True for "yes", "true" and "yeah" in any letter case; nothing is trimmed.
  static bool IsTrue(const Text& text);

 private:
  void AddEntry(const Text& key, const Text& value, std::uint32_t line);
  void HandleLine(const Text& path, Text line, std::uint32_t number);
  // Notes a file met, named by the current file's line; returns its index.
  std::uint32_t NoteSource(const Text& path, ConfigSource::Outcome outcome);
  // Appends every line of a list file as read; no failure is reported.
  static void AddFile(StringList* list, const Text& name);

  std::vector<ConfigEntry> entries_;
  std::vector<ConfigSource> sources_;
  std::uint32_t currentSource_ = 0;
  std::uint32_t includeLine_ = 0;
  bool exists_ = false;
  // The files being read, outermost first: an include of one of them, or deeper than
  // kMaxIncludeDepth, is skipped.
  std::vector<Text> reading_;
};

inline constexpr std::size_t kMaxIncludeDepth = 16;
