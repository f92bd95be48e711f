// Where a file given by its full path lies among the configured trees.
#pragma once

#include <string>
#include <string_view>

#include "BoundedText.h"

// The path with "." and ".." resolved by its text alone and doubled "\" reduced to one; an
// absolute path stays absolute, and ".." above the root stays at the root.
std::string LexicalPath(std::string_view path);

// The path a search of the tree would report for the file when the file lies inside it: the
// tree as configured, a "\", and the rest of the file's path. Inside means that the file's
// lexical path begins with the tree's, or that its real path (links resolved) begins with the
// tree's real path, at a "\". Empty when the file is not inside, or the path would not fit.
Text PathInsideTree(const Text& file, const Text& tree);
