/*
 * Decides whether a file lies below a tree and rebuilds its path under the tree's configured name.
 * The paths are compared as normalized text first; only if that fails are the real paths asked for
 * and compared the same way.
 */
#include "TreePaths.h"

#include <vector>

#include "DosFiles.h"
#include "TextHelpers.h"

namespace {

// The rest of `path` after `tree` and the "\" that follows it; nothing when `path` does not
// lie below `tree`.
bool RestBelow(std::string_view path, std::string_view tree, std::string_view* rest) {
  if (tree.empty() || tree.back() != '\\') return false;
  // The tree's closing "\" keeps the match at a folder boundary: "\music2\a" is not below
  // "\music\". A path equal to the tree is refused too, so the rest is never empty.
  if (path.size() <= tree.size() || path.substr(0, tree.size()) != tree) return false;
  *rest = path.substr(tree.size());
  return true;
}

// An empty path stays empty: it is no tree's lexical form (the empty tree is the current
// directory, known only by its real path).
std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

bool FullName(const Text& path, std::string* fullName) {
  char buffer[CCHMAXPATH * 4];
  const char* name = path.Empty() ? "." : path.CStr();
  if (DosQueryPathInfo(name, FIL_QUERYFULLNAME, buffer, sizeof buffer) != NO_ERROR) return false;
  *fullName = buffer;
  return true;
}

}  // namespace

std::string LexicalPath(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '\\';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Running up to and including the size handles a trailing "\" as one last empty part, which is
  // skipped.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // A ".." that has no folder to cancel is dropped in an absolute path and kept in a relative
      // one: "\..\a" gives "\a", "a\..\..\b" gives "..\b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string lexical = absolute ? "\\" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) lexical += '\\';
    lexical += parts[i];
  }
  return lexical;
}

FileAmongTrees::FileAmongTrees(const Text& file) : file_(file), lexical_(LexicalPath(file.View())) {}

Text FileAmongTrees::PathInside(const Text& tree) {
  std::string_view rest;
  bool inside = RestBelow(lexical_, WithBackslash(LexicalPath(tree.View())), &rest);
  std::string realTree;
  if (!inside) {
    // Set before the query, so a failed lookup is not repeated for each further tree.
    if (!realAsked_) {
      realAsked_ = true;
      realKnown_ = FullName(file_, &real_);
    }
    inside = realKnown_ && FullName(tree, &realTree) && RestBelow(real_, WithBackslash(realTree), &rest);
  }
  const Text treePath = AddBackslash(tree);
  // `rest` views a member string, so it is still valid here. A file found by its real path is
  // still reported under the tree's configured spelling.
  if (!inside || treePath.Length() + rest.size() > Text::kLimit) return Text();
  Text path = treePath;
  path += rest;
  return path;
}
