/*
 * Checks the path handling that tells whether a file lies inside a configured tree. LexicalPath
 * works on the text alone; FileAmongTrees also sees through symbolic links and names the file from
 * the tree, with an empty result for a file outside it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "TestSupport.h"
#include "TreePaths.h"

namespace {

// At the root ".." has nowhere to go and is dropped, but a relative path keeps what it can't
// cancel: in "m\..\..\n" the first ".." removes "m" and the second stays. A trailing separator
// goes, except where it is the whole path.
TEST(TreePaths, LexicalPathsResolveDotsByTheirTextAlone) {
  struct Case {
    std::string path, lexical;
  } cases[] = {
      {"\\m\\a\\..\\b.mp3", "\\m\\b.mp3"}, {"\\m\\.\\b.mp3", "\\m\\b.mp3"},  {"\\m\\\\b.mp3", "\\m\\b.mp3"},
      {"\\..\\..\\m", "\\m"},              {"m\\..\\..\\n", "..\\n"},        {"\\m\\", "\\m"},
      {"\\", "\\"},                        {"", ""},                         {"\\m\\..", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LexicalPath(c.path), c.lexical);
  }
}

TEST(TreePaths, AFileInsideATreeIsNamedFromTheTreeAsConfigured) {
  TempDir dir;
  MakeDirectories(dir / "library/Album");
  WriteFile(dir / "library/Album/Song.mp3", "");
  MakeDirectories(dir / "music2");
  // With the link, one song has two names. The answer follows the tree's spelling, not the file's:
  // a file given under "library" comes back under "linked" when that is the tree.
  ASSERT_EQ(symlink((dir / "library").c_str(), (dir / "linked").c_str()), 0);
  const std::string root = SystemPath(dir.Path());
  struct Case {
    std::string file, tree, path;
  } cases[] = {
      {root + "\\library\\Album\\Song.mp3", root + "\\library", root + "\\library\\Album\\Song.mp3"},
      {root + "\\library\\Album\\Song.mp3", root + "\\library\\", root + "\\library\\Album\\Song.mp3"},
      {root + "\\library\\Album\\..\\Album\\Song.mp3", root + "\\library", root + "\\library\\Album\\Song.mp3"},
      {root + "\\library\\Album\\Song.mp3", root + "\\linked", root + "\\linked\\Album\\Song.mp3"},
      {root + "\\linked\\Album\\Song.mp3", root + "\\library", root + "\\library\\Album\\Song.mp3"},
      // Only a whole folder name counts, and the tree itself is no file inside it.
      {root + "\\library\\Album\\Song.mp3", root + "\\lib", ""},
      {root + "\\library", root + "\\library", ""},
      {root + "\\music2\\Song.mp3", root + "\\music", ""},
      // A file that is not there is inside by its text alone.
      {root + "\\music2\\Gone.mp3", root + "\\music2", root + "\\music2\\Gone.mp3"},
      {root + "\\library\\..\\Song.mp3", root + "\\library", ""},
      {"\\Song.mp3", "\\", "\\Song.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " in " + c.tree);
    EXPECT_EQ(std::string(FileAmongTrees(Text(c.file)).PathInside(Text(c.tree)).View()), c.path);
  }
}

}  // namespace
