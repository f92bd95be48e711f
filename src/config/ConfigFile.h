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

  // Reads one file into the entries, with its includes; a missing file is skipped, and an
  // I/O failure on an existing one ends the program with its fatal-error report.
  void Load(const Text& path);

  // The value of the n-th entry (from 1) whose key matches regardless of letter case, or an
  // empty text; n below 1 gives an empty text.
  Text Find(const Text& key, std::int32_t n);
  Text GetString(const Text& key) { return Find(key, 1); }
  std::int32_t GetInt(const Text& key, std::int32_t n = 1);
  bool GetBool(const Text& key, std::int32_t n = 1);
  bool HasKey(const Text& key) { return !GetString(key).Empty(); }
  // The list that the key's occurrences build with the commands kill, replace, add, addfile
  // and replacefile; the caller owns it.
  std::unique_ptr<StringList> GetList(const Text& key);

  // True for "yes", "true" and "yeah" in any letter case; nothing is trimmed.
  static bool IsTrue(const Text& text);

 private:
  void AddEntry(const Text& key, const Text& value);
  void HandleLine(const Text& path, Text line);
  // Appends every line of a list file as read; no failure is reported.
  static void AddFile(StringList* list, const Text& name);

  std::vector<ConfigEntry> entries_;
  bool exists_ = false;
  std::int32_t matchCount_ = 0;
  const ConfigEntry* current_ = nullptr;
  // The files being read, outermost first: an include of one of them, or deeper than
  // kMaxIncludeDepth, is skipped.
  std::vector<Text> reading_;
};

inline constexpr std::size_t kMaxIncludeDepth = 16;
