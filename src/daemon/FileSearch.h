// Finds every entry of a given name in one directory tree, depth first, and reports each
// match's full path to a callback.
#pragma once

#include <vector>

#include "BoundedText.h"
#include "Os2Types.h"

using FileFoundCallback = void (*)(Text path);

// Lists a directory's entries to descend into: ordinary files and directories.
inline constexpr ULONG DirectoryScanAttribute = FILE_DIRECTORY;
// Matches the name: ordinary and hidden files and directories (the volume-label bit is
// always cleared before the call).
inline constexpr ULONG FileMatchAttribute =
    FILE_DIRECTORY | FILE_VOLUME_LABEL | FILE_HIDDEN | FILE_READONLY;  // 0x1B

class FileSearch {
 public:
  FileSearch() = default;
  virtual ~FileSearch() = default;

  // Walks the whole tree below RootDir. Within a directory its subdirectories are searched
  // first, each completely, and its own matches reported last, in the system's order. While the
  // directory service shows the tree unchanged since an earlier search of the same name with
  // the same callback, that search's matches are reported again in their order instead.
  void Run();

  FileFoundCallback Callback = nullptr;
  Text FileName;  // a pattern: "*" and "?" act as wildcards
  Text RootDir;   // ends in "\", or is empty for the current directory

 private:
  // Searches the directory that `path` names (ending in "\"); the path is the walk's one work
  // text, which each level extends and gives back as it found it.
  void SearchDirectory(Text& path);
  // Reports a match to the callback and notes it for the searches that follow, unless a
  // folder between the root and the match can no longer be listed.
  void Report(const Text& path);
  // Whether every folder from the root down to the match's own can be listed now. The
  // directory service follows what folders hold, not their permissions: a folder made
  // unreadable keeps its listing, and only the matches below it tell.
  bool Reachable(const Text& match) const;

  // A search that matches more than this many entries (a wildcard) is walked every time.
  static constexpr std::size_t kMostMatchesKept = 64;
  std::vector<Text> matches_;
  bool matchUnreachable_ = false;  // a walk that dropped a match is not kept
};
