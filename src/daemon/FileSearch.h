// Finds every entry of a given name in one directory tree, depth first, and reports each
// match's full path to a callback.
#pragma once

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
  // first, each completely, and its own matches reported last, in the system's order.
  void Run();

  FileFoundCallback Callback = nullptr;
  Text FileName;  // a pattern: "*" and "?" act as wildcards
  Text RootDir;   // ends in "\", or is empty for the current directory

 private:
  // Searches the directory that `path` names (ending in "\"); the path is the walk's one work
  // text, which each level extends and gives back as it found it.
  void SearchDirectory(Text& path);
};
