// Where a file given by its full path lies among the configured trees.
#pragma once

#include <string>
#include <string_view>

#include "BoundedText.h"

// The path with "." and ".." resolved by its text alone and doubled "\" reduced to one; an
// absolute path stays absolute, and ".." above the root stays at the root.
std::string LexicalPath(std::string_view path);

// A file given by its full path, asked about tree after tree: its lexical path is made once,
// and its real path (links resolved) once it is first needed.
class FileAmongTrees {
 public:
  explicit FileAmongTrees(const Text& file);

  // The path a search of the tree would report for the file when the file lies inside it:
  // the tree as configured, a "\", and the rest of the file's path. Inside means that the
  // file's lexical path begins with the tree's, or that its real path begins with the tree's
  // real path, at a "\". Empty when the file is not inside, or the path would not fit.
  Text PathInside(const Text& tree);

 private:
  Text file_;
  std::string lexical_;
  bool realAsked_ = false;
  bool realKnown_ = false;
  std::string real_;
};
