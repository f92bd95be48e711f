// The listings kept between walks: every change to a tree that was complete before a walk
// started is seen by that walk, whether the cache watches directories or checks their change
// time.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <unistd.h>

#include "FileSearch.h"
#include "ListingSource.h"
#include "ListingWatcher.h"
#include "Runtime.h"
#include "TestSupport.h"

namespace {

std::vector<std::string> found;
void Collect(Text path) { found.emplace_back(path.View()); }

class ListingCache : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    CheckListingsByChangeTime(GetParam());
    for (const char* directory : {"a/x", "b", "c"}) MakeDirectories(tree / directory);
    WriteFile(tree / "a/x/song.mp3", "1");
    WriteFile(tree / "b/other.mp3", "2");
  }
  void TearDown() override {
    HoldWatching(false);
    CheckListingsByChangeTime(false);
  }

  // The matches of one walk, relative to the tree.
  std::vector<std::string> Walk(const std::string& name = "song.mp3") {
    found.clear();
    FileSearch search;
    search.Callback = Collect;
    search.FileName = name;
    search.RootDir = SystemPath(tree.Path()) + "\\";
    search.Run();
    std::vector<std::string> relative;
    for (const std::string& path : found) relative.push_back(path.substr(SystemPath(tree.Path()).size() + 1));
    return relative;
  }
  TempDir tree;
};

using Paths = std::vector<std::string>;

TEST_P(ListingCache, AddedRemovedAndRenamedFilesAreSeenByTheNextWalk) {
  EXPECT_EQ(Walk(), Paths{"a\\x\\song.mp3"});
  EXPECT_EQ(Walk(), Paths{"a\\x\\song.mp3"});
  WriteFile(tree / "b/song.mp3", "3");
  EXPECT_EQ(Walk(), (Paths{"a\\x\\song.mp3", "b\\song.mp3"}));
  std::filesystem::remove(tree / "a/x/song.mp3");
  EXPECT_EQ(Walk(), Paths{"b\\song.mp3"});
  std::filesystem::rename(tree / "b/song.mp3", tree / "c/song.mp3");
  EXPECT_EQ(Walk(), Paths{"c\\song.mp3"});
  std::filesystem::rename(tree / "c/song.mp3", tree / "c/renamed.mp3");
  EXPECT_EQ(Walk(), Paths{});
}

TEST_P(ListingCache, DirectoriesThatComeGoOrMoveAreSeenByTheNextWalk) {
  EXPECT_EQ(Walk(), Paths{"a\\x\\song.mp3"});
  MakeDirectories(tree / "c/new/deeper");
  WriteFile(tree / "c/new/deeper/song.mp3", "4");
  EXPECT_EQ(Walk(), (Paths{"a\\x\\song.mp3", "c\\new\\deeper\\song.mp3"}));
  std::filesystem::remove_all(tree / "a");
  EXPECT_EQ(Walk(), Paths{"c\\new\\deeper\\song.mp3"});
  // A directory moved away and another made in its place under the same name.
  std::filesystem::rename(tree / "c/new", tree / "moved");
  MakeDirectories(tree / "c/new/deeper");
  WriteFile(tree / "c/new/deeper/other.mp3", "5");
  EXPECT_EQ(Walk(), Paths{"moved\\deeper\\song.mp3"});
  EXPECT_EQ(Walk("other.mp3"), (Paths{"b\\other.mp3", "c\\new\\deeper\\other.mp3"}));
}

TEST_P(ListingCache, AFileReplacedByADirectoryOfTheSameNameIsEntered) {
  WriteFile(tree / "b/album", "a file");
  EXPECT_EQ(Walk(), Paths{"a\\x\\song.mp3"});
  std::filesystem::remove(tree / "b/album");
  MakeDirectories(tree / "b/album");
  WriteFile(tree / "b/album/song.mp3", "6");
  EXPECT_EQ(Walk(), (Paths{"a\\x\\song.mp3", "b\\album\\song.mp3"}));
}

TEST_P(ListingCache, ALinkRetargetedElsewhereIsFollowedAnew) {
  MakeDirectories(tree / "elsewhere/one");
  MakeDirectories(tree / "elsewhere/two");
  WriteFile(tree / "elsewhere/two/song.mp3", "7");
  ASSERT_EQ(symlink((tree / "elsewhere/one").c_str(), (tree / "b/link").c_str()), 0);
  EXPECT_EQ(Walk(), (Paths{"a\\x\\song.mp3", "elsewhere\\two\\song.mp3"}));
  std::filesystem::remove(tree / "b/link");
  ASSERT_EQ(symlink((tree / "elsewhere/two").c_str(), (tree / "b/link").c_str()), 0);
  EXPECT_EQ(Walk(), (Paths{"a\\x\\song.mp3", "b\\link\\song.mp3", "elsewhere\\two\\song.mp3"}));
}

// A daemon runs for months over a library whose folders come and go: what the cache keeps of a
// folder goes with it, so its memory stays that of the tree as it is.
TEST_P(ListingCache, RemovedDirectoriesLeaveNothingBehind) {
  const auto cycle = [&](int number) {
    const std::filesystem::path folder = tree / ("b/folder " + std::to_string(number));
    MakeDirectories(folder / "inner");
    EXPECT_EQ(Walk(), Paths{"a\\x\\song.mp3"});
    WaitForWatching();
    std::filesystem::remove_all(folder);
    EXPECT_EQ(Walk(), Paths{"a\\x\\song.mp3"});
    WaitForWatching();
  };
  for (int number = 0; number < 8; ++number) cycle(number);
  const std::size_t settled = HeapInUse();
  constexpr int kCycles = 64;
  for (int number = 8; number < 8 + kCycles; ++number) cycle(number);
  // A record and its listing take some hundred bytes for each folder; the watch table grows by
  // a pointer for each watch the kernel hands out.
  EXPECT_LT(HeapInUse(), settled + kCycles * 2 * 2 * sizeof(void*) + 1024);
}

// Watches are set by a thread of their own after a directory was read. Here the thread is held
// back, so that changes fall between the read and the watch, in a tree whose directories last
// changed long enough ago that their listings are not read again for being recent.
class ListingCacheWatchedLater : public ListingCache {};

TEST_P(ListingCacheWatchedLater, ChangesBeforeTheWatchIsSetAreSeen) {
  MakeDirectories(tree / "d");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  HoldWatching(true);
  EXPECT_EQ(Walk(), Paths{"a\\x\\song.mp3"});
  // Still unwatched: the change time tells.
  WriteFile(tree / "b/song.mp3", "8");
  EXPECT_EQ(Walk(), (Paths{"a\\x\\song.mp3", "b\\song.mp3"}));
  // Changed after the read, before the watch: the look after the watch tells.
  WriteFile(tree / "d/song.mp3", "9");
  HoldWatching(false);
  WaitForWatching();
  EXPECT_EQ(Walk(), (Paths{"a\\x\\song.mp3", "b\\song.mp3", "d\\song.mp3"}));
  // Watched by now.
  std::filesystem::remove(tree / "a/x/song.mp3");
  std::filesystem::remove(tree / "d/song.mp3");
  EXPECT_EQ(Walk(), Paths{"b\\song.mp3"});
}

INSTANTIATE_TEST_SUITE_P(Watched, ListingCacheWatchedLater, testing::Values(false),
                         [](const testing::TestParamInfo<bool>&) { return "ByWatch"; });

INSTANTIATE_TEST_SUITE_P(WatchedOrTimed, ListingCache, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "ByChangeTime" : "ByWatch"; });

}  // namespace
