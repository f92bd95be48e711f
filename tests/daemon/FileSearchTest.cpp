#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "FileSearch.h"
#include "TestSupport.h"

namespace {

std::vector<std::string> found;
void Collect(Text path) { found.emplace_back(path.View()); }

// The system paths that a search of `root` for `name` reports, in order, relative to `base`.
std::vector<std::string> Search(const std::string& root, const std::string& name, const std::string& base) {
  found.clear();
  FileSearch search;
  search.Callback = Collect;
  search.FileName = name;
  search.RootDir = SystemPath(root) + "\\";
  search.Run();
  std::vector<std::string> relative;
  const std::string prefix = SystemPath(base) + "\\";
  for (const std::string& path : found) {
    relative.push_back(path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path);
  }
  return relative;
}

using Paths = std::vector<std::string>;

class FileSearchTree : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* directory : {"a", "b/c", ".hidden", "Song.mp3.d", "x.mp3"}) MakeDirectories(tree / directory);
    for (const char* file : {"a/x.mp3", "b/c/x.mp3", "b/y.MP3", ".hidden/x.mp3", "a/.x.mp3", "b/c/z.ogg"}) {
      WriteFile(tree / file, "data");
    }
  }
  TempDir tree;
};

TEST_F(FileSearchTree, SubdirectoriesFirstThenTheDirectorysOwnMatches) {
  // "x.mp3" is also a directory in the root: it is reported like a file, after the subtrees.
  EXPECT_EQ(Search(tree.Path(), "x.mp3", tree.Path()), (Paths{"a\\x.mp3", "b\\c\\x.mp3", "x.mp3"}));
}

TEST_F(FileSearchTree, NamesMatchAsPatternsRegardlessOfLetterCase) {
  EXPECT_EQ(Search(tree.Path(), "X.MP3", tree.Path()), (Paths{"a\\x.mp3", "b\\c\\x.mp3", "x.mp3"}));
  EXPECT_EQ(Search(tree.Path(), "*.mp3", tree.Path()),
            (Paths{"a\\.x.mp3", "a\\x.mp3", "b\\c\\x.mp3", "b\\y.MP3", "x.mp3"}));
  EXPECT_EQ(Search(tree.Path(), "?.ogg", tree.Path()), (Paths{"b\\c\\z.ogg"}));
  // "." and ".." are directories like any other.
  EXPECT_EQ(Search(tree.Path() + "/b", "*", tree.Path()),
            (Paths{"b\\c\\.", "b\\c\\..", "b\\c\\x.mp3", "b\\c\\z.ogg", "b\\.", "b\\..", "b\\c", "b\\y.MP3"}));
  EXPECT_EQ(Search(tree.Path() + "/b/c", "*.*", tree.Path() + "/b/c"), (Paths{".", "..", "x.mp3", "z.ogg"}));
}

TEST_F(FileSearchTree, HiddenFoldersAreNeverEnteredAndSpecialFilesNeverReported) {
  ASSERT_EQ(mkfifo((tree / "b/fifo.mp3").c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere", (tree / "b/dangling.mp3").c_str()), 0);
  ASSERT_EQ(symlink("../x.mp3", (tree / "b/linked.mp3").c_str()), 0);
  WriteFile(tree / "b/back\\slash.mp3", "data");
  EXPECT_EQ(Search(tree.Path() + "/b", "*.mp3", tree.Path()), (Paths{"b\\c\\x.mp3", "b\\linked.mp3", "b\\y.MP3"}));
}

TEST_F(FileSearchTree, NamesThatCouldLeaveTheTreeMatchNothing) {
  WriteFile(tree / "secret", "outside");
  const std::string root = tree / "a";
  for (const char* name : {"../secret", "..\\secret", "..", ".", "", "/etc/passwd", "a/x.mp3"}) {
    EXPECT_EQ(Search(root, name, tree.Path()), Paths{}) << name;
  }
}

TEST_F(FileSearchTree, AMissingRootReportsNothing) {
  EXPECT_EQ(Search(tree / "missing", "x.mp3", tree.Path()), Paths{});
  EXPECT_EQ(Search(tree / "x.mp3/inside", "x.mp3", tree.Path()), Paths{});
}

TEST_F(FileSearchTree, ALinkCycleEndsAndReportsEachRealMatchABoundedNumberOfTimes) {
  ASSERT_EQ(symlink("..", (tree / "a/up").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path().c_str(), (tree / "b/c/root").c_str()), 0);
  const Paths paths = Search(tree.Path(), "x.mp3", tree.Path());
  EXPECT_LE(paths.size(), 12u);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "x.mp3"), 1);
  EXPECT_EQ(paths.back(), "x.mp3");
}

// Two links back up per level would double the walk at every level without the check.
TEST_F(FileSearchTree, LinksBackToADirectoryInsideTheTreeAreNotFollowed) {
  ASSERT_EQ(symlink("..", (tree / "b/c/back").c_str()), 0);
  ASSERT_EQ(symlink((tree / "b").c_str(), (tree / "b/c/again").c_str()), 0);
  EXPECT_EQ(Search(tree.Path(), "x.mp3", tree.Path()), (Paths{"a\\x.mp3", "b\\c\\x.mp3", "x.mp3"}));
}

TEST(FileSearch, PathsAreCutAt255BytesAndTheWalkEnds) {
  TempDir tree;
  // Nest directories until the path is 249 bytes long, then put the files there.
  std::string deep = tree.Path();
  while (SystemPath(deep).size() + 11 < 249) deep += "/dddddddddd";
  deep += "/" + std::string(249 - SystemPath(deep).size() - 1, 'e');
  MakeDirectories(deep);
  ASSERT_EQ(SystemPath(deep).size(), 249u);
  WriteFile(deep + "/song-name.mp3", "x");
  WriteFile(deep + "/s.mp3", "x");
  MakeDirectories(deep + "/subdir");  // its path with "\" would pass 255 bytes: never entered
  WriteFile(deep + "/subdir/s.mp3", "x");

  // The 255-byte pattern still matches; the match's path is cut.
  EXPECT_EQ(Search(tree.Path(), "song*", "/nowhere"), Paths{SystemPath(deep) + "\\song-"});
  // A name whose pattern is cut is searched in its cut form, which matches nothing here.
  EXPECT_EQ(Search(tree.Path(), "song-name.mp3", "/nowhere"), Paths{});
  EXPECT_EQ(Search(tree.Path(), "s.mp3", "/nowhere"), Paths{SystemPath(deep) + "\\s.mp3"});
}

}  // namespace
