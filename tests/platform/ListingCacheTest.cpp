// The listings kept between walks: every change to a tree that was complete before a walk
// started is seen by that walk, whether the cache watches directories, checks their change
// time, or does both because its share of watches ran out; and a walk that is replayed from
// kept matches finds what a walk would.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "DosFind.h"
#include "FileSearch.h"
#include "FindTesting.h"
#include "KeptSearches.h"
#include "Runtime.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

enum class Mode { ByWatch, ByChangeTime, BeyondWatchBudget };

std::vector<std::string> found;
void Collect(Text path) { found.emplace_back(path.View()); }

// A change-time check trusts a listing read this long after the change; the tests wait that
// long after making a tree instead of the daemon's two seconds.
constexpr auto kTrustWindow = std::chrono::milliseconds(30);

const char* NameOf(Mode mode) {
  return mode == Mode::ByWatch ? "ByWatch" : mode == Mode::ByChangeTime ? "ByChangeTime" : "BeyondWatchBudget";
}

class ListingCache : public testing::Test {
 public:
  void Start(Mode chosen) {
    mode = chosen;
    CheckListingsByChangeTime(mode == Mode::ByChangeTime);
    SetWatchBudget(mode == Mode::BeyondWatchBudget ? 2 : 0);
    SetChangeTimeTrust(std::chrono::nanoseconds(kTrustWindow).count());
    root = base / "parent/root";
    for (const char* directory : {"a/x", "b", "c"}) MakeDirectories(root + "/" + directory);
    WriteFile(root + "/a/x/song.mp3", "1");
    WriteFile(root + "/b/other.mp3", "2");
  }
  void TearDown() override {
    DosReleaseFindCache();
    ForgetKeptSearches();
    CheckListingsByChangeTime(false);
    SetWatchBudget(0);
    SetChangeTimeTrust(2'000'000'000);
  }

  // Lets the tree as it is now grow older than the change-time trust window.
  static void Settle() { std::this_thread::sleep_for(kTrustWindow + std::chrono::milliseconds(20)); }

  // The matches of one search, relative to the root.
  Paths Walk(const std::string& name = "song.mp3") {
    found.clear();
    FileSearch search;
    search.Callback = Collect;
    search.FileName = name;
    search.RootDir = SystemPath(root) + "\\";
    search.Run();
    Paths relative;
    for (const std::string& path : found) relative.push_back(path.substr(SystemPath(root).size() + 1));
    return relative;
  }

  // The tree's version, shown current by a look at every folder that no watch follows.
  std::uint64_t Version() {
    const std::string directory = SystemPath(root) + "\\";
    ULONGLONG version = 0;
    EXPECT_EQ(DosQueryTreeVersion(directory.c_str(), 0, &version), NO_ERROR);
    if (version != 0) {
      EXPECT_EQ(DosQueryTreeVersion(directory.c_str(), version, &version), NO_ERROR);
    }
    return version;
  }

  // Replaces a link by one to another target, as `ln -sfn` does.
 public:
  static void Retarget(const std::string& link, const std::string& target) {
    const std::string fresh = link + ".new";
    ASSERT_EQ(symlink(target.c_str(), fresh.c_str()), 0);
    ASSERT_EQ(std::rename(fresh.c_str(), link.c_str()), 0);
  }

  Mode mode = Mode::ByWatch;
  TempDir base;
  std::string root;
};

struct Change {
  const char* name;
  // Run before the first walk; may point `root` elsewhere.
  std::function<void(ListingCache&)> prepare;
  std::function<void(ListingCache&)> change;
  Paths before;
  Paths after;
};

const Paths kFirst{"a\\x\\song.mp3"};

const Change kChanges[] = {
    {"FileAdded", nullptr, [](ListingCache& t) { WriteFile(t.root + "/b/song.mp3", "3"); }, kFirst,
     {"a\\x\\song.mp3", "b\\song.mp3"}},
    {"FileRemoved", nullptr, [](ListingCache& t) { fs::remove(t.root + "/a/x/song.mp3"); }, kFirst, {}},
    {"FileRenamedToTheName", nullptr, [](ListingCache& t) { fs::rename(t.root + "/b/other.mp3", t.root + "/c/song.mp3"); },
     kFirst, {"a\\x\\song.mp3", "c\\song.mp3"}},
    {"FileRenamedAway", nullptr, [](ListingCache& t) { fs::rename(t.root + "/a/x/song.mp3", t.root + "/a/x/renamed.mp3"); },
     kFirst, {}},
    {"FolderCreated", nullptr,
     [](ListingCache& t) {
       MakeDirectories(t.root + "/c/new/deeper");
       WriteFile(t.root + "/c/new/deeper/song.mp3", "4");
     },
     kFirst, {"a\\x\\song.mp3", "c\\new\\deeper\\song.mp3"}},
    {"FolderRemoved", nullptr, [](ListingCache& t) { fs::remove_all(t.root + "/a"); }, kFirst, {}},
    {"FolderMovedInsideTheTree", nullptr, [](ListingCache& t) { fs::rename(t.root + "/a/x", t.root + "/c/x"); }, kFirst,
     {"c\\x\\song.mp3"}},
    {"FolderMovedOutOfTheTree", nullptr, [](ListingCache& t) { fs::rename(t.root + "/a", t.base / "moved"); }, kFirst, {}},
    {"FolderReplacedByAnotherOfTheSameName", nullptr,
     [](ListingCache& t) {
       fs::rename(t.root + "/a/x", t.base / "old-x");
       MakeDirectories(t.root + "/a/x");
       WriteFile(t.root + "/a/x/other.mp3", "5");
     },
     kFirst, {}},
    {"FileReplacedByAFolder", [](ListingCache& t) { WriteFile(t.root + "/b/album", "a file"); },
     [](ListingCache& t) {
       fs::remove(t.root + "/b/album");
       MakeDirectories(t.root + "/b/album");
       WriteFile(t.root + "/b/album/song.mp3", "6");
     },
     kFirst, {"a\\x\\song.mp3", "b\\album\\song.mp3"}},
    {"LinkInsideTheTreeRetargeted",
     [](ListingCache& t) {
       MakeDirectories(t.base / "elsewhere/one");
       MakeDirectories(t.base / "elsewhere/two");
       WriteFile(t.base / "elsewhere/two/song.mp3", "7");
       ASSERT_EQ(symlink((t.base / "elsewhere/one").c_str(), (t.root + "/b/link").c_str()), 0);
     },
     [](ListingCache& t) { ListingCache::Retarget(t.root + "/b/link", t.base / "elsewhere/two"); }, kFirst,
     {"a\\x\\song.mp3", "b\\link\\song.mp3"}},
    {"RootThatIsALinkRetargeted",
     [](ListingCache& t) {
       MakeDirectories(t.base / "other/d");
       WriteFile(t.base / "other/d/song.mp3", "8");
       ASSERT_EQ(symlink(t.root.c_str(), (t.base / "music").c_str()), 0);
       t.root = t.base / "music";
     },
     [](ListingCache& t) { ListingCache::Retarget(t.base / "music", t.base / "other"); }, kFirst, {"d\\song.mp3"}},
    {"RootsParentMovedAndRecreated", nullptr,
     [](ListingCache& t) {
       fs::rename(t.base / "parent", t.base / "parent.old");
       MakeDirectories(t.root + "/e");
       WriteFile(t.root + "/e/song.mp3", "9");
     },
     kFirst, {"e\\song.mp3"}},
};

class ListingCacheChanges : public ListingCache, public testing::WithParamInterface<std::tuple<Mode, std::size_t>> {
 protected:
  void SetUp() override { Start(std::get<0>(GetParam())); }
};

// Each change is made after two searches (the second may be replayed from the first), and the
// search right after it sees it; so does the one after that.
TEST_P(ListingCacheChanges, IsSeenByTheNextSearch) {
  const Change& change = kChanges[std::get<1>(GetParam())];
  if (change.prepare) change.prepare(*this);
  if (mode != Mode::ByWatch) Settle();
  EXPECT_EQ(Walk(), change.before);
  EXPECT_EQ(Walk(), change.before);
  change.change(*this);
  EXPECT_EQ(Walk(), change.after);
  EXPECT_EQ(Walk(), change.after);
}

INSTANTIATE_TEST_SUITE_P(Table, ListingCacheChanges,
                         testing::Combine(testing::Values(Mode::ByWatch, Mode::ByChangeTime, Mode::BeyondWatchBudget),
                                          testing::Range<std::size_t>(0, std::size(kChanges))),
                         [](const auto& param) {
                           return std::string(kChanges[std::get<1>(param.param)].name) + "_" +
                                  NameOf(std::get<0>(param.param));
                         });

class ListingCacheModes : public ListingCache, public testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override { Start(GetParam()); }
};

// A daemon runs for months over a library whose folders come and go: what the cache keeps of a
// folder goes with it, so its memory stays that of the tree as it is.
TEST_P(ListingCacheModes, RemovedDirectoriesLeaveNothingBehind) {
  const auto cycle = [&](int number) {
    const std::string folder = root + "/b/folder " + std::to_string(number);
    MakeDirectories(folder + "/inner");
    EXPECT_EQ(Walk(), kFirst);
    fs::remove_all(folder);
    EXPECT_EQ(Walk(), kFirst);
  };
  for (int number = 0; number < 8; ++number) cycle(number);
  const std::size_t settled = HeapInUse();
  constexpr int kCycles = 64;
  for (int number = 8; number < 8 + kCycles; ++number) cycle(number);
  // The watch table grows by a pointer for each watch the kernel hands out.
  EXPECT_LT(HeapInUse(), settled + kCycles * 2 * 2 * sizeof(void*) + 1024);
}

// A file system mounted on a folder inside the tree shows its contents at the next search, and
// the folder's own again once it is unmounted.
// Permissions are no event the directory service follows: a folder made unreadable keeps its
// listing, and the search sees the change in what a walk can reach. Root lists every folder,
// so as root the walks run with an ordinary user's rights.
TEST_P(ListingCacheModes, MatchesBelowAFolderMadeUnreadableGoAndComeBack) {
  ASSERT_EQ(chmod(base.Path().c_str(), 0755), 0);
  const auto walkAsUser = [this] {
    if (geteuid() == 0 && seteuid(65534) != 0) ADD_FAILURE() << "cannot take an ordinary user's rights";
    Paths paths = Walk();
    if (getuid() == 0 && seteuid(0) != 0) ADD_FAILURE() << "cannot take root's rights back";
    return paths;
  };
  struct Case {
    const char* folder;
    mode_t mode;
  } cases[] = {
      {"a/x", 0},       // the match's own folder: neither listed nor entered
      {"a/x", 0311},    // entered, but not listed
      {"a", 0311},      // a folder above it
      {"", 0311},       // the root itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.mode));
    const std::string folder = root + "/" + c.folder;
    if (mode != Mode::ByWatch) Settle();
    EXPECT_EQ(walkAsUser(), kFirst);
    EXPECT_EQ(walkAsUser(), kFirst);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    EXPECT_EQ(walkAsUser(), Paths{});
    EXPECT_EQ(walkAsUser(), Paths{});
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(walkAsUser(), kFirst);
    EXPECT_EQ(walkAsUser(), kFirst);
  }
}

TEST_P(ListingCacheModes, AFileSystemMountedInsideTheTreeIsSeenAndSoIsItsUnmount) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  MakeDirectories(root + "/c/disk");
  WriteFile(root + "/c/disk/song.mp3", "under the mount");
  if (mode != Mode::ByWatch) Settle();
  const Paths withFolder{"a\\x\\song.mp3", "c\\disk\\song.mp3"};
  EXPECT_EQ(Walk(), withFolder);
  EXPECT_EQ(Walk(), withFolder);
  ASSERT_EQ(mount("tmpfs", (root + "/c/disk").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  EXPECT_EQ(Walk(), kFirst);
  WriteFile(root + "/c/disk/other.mp3", "on the mount");
  EXPECT_EQ(Walk("other.mp3"), (Paths{"b\\other.mp3", "c\\disk\\other.mp3"}));
  ASSERT_EQ(umount((root + "/c/disk").c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(Walk(), withFolder);
  EXPECT_EQ(Walk("other.mp3"), Paths{"b\\other.mp3"});
}

// A FUSE file system (bindfs here) changed behind the kernel's back: the watch would stay
// silent, so its folders are checked by their change time, and a change shows within the file
// system's attribute cache time (bindfs: 1 s).
TEST_P(ListingCacheModes, AFuseFolderChangedUnderneathIsSeen) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  if (std::system("command -v bindfs >/dev/null 2>&1") != 0) GTEST_SKIP() << "bindfs is not installed";
  const std::string underneath = base / "underneath";
  MakeDirectories(underneath + "/album");
  MakeDirectories(root + "/c/fuse");
  ASSERT_EQ(std::system(("bindfs '" + underneath + "' '" + root + "/c/fuse'").c_str()), 0);
  struct Unmount {
    std::string at;
    ~Unmount() { std::system(("fusermount3 -u '" + at + "' 2>/dev/null || umount -l '" + at + "'").c_str()); }
  } unmount{root + "/c/fuse"};
  Settle();
  EXPECT_EQ(Walk(), kFirst);
  EXPECT_EQ(Walk(), kFirst);
  WriteFile(underneath + "/album/song.mp3", "added underneath");
  const Paths withFuse{"a\\x\\song.mp3", "c\\fuse\\album\\song.mp3"};
  EXPECT_TRUE(WaitUntil([&] { return Walk() == withFuse; }, std::chrono::seconds(5)));
  fs::remove(underneath + "/album/song.mp3");
  EXPECT_TRUE(WaitUntil([&] { return Walk() == kFirst; }, std::chrono::seconds(5)));
}

// Searches are replayed only while the tree is shown unchanged: every directory watched, or
// read long enough after its change for its change time to tell; none holding a link; nothing
// changed since.
TEST_P(ListingCacheModes, OnlyATreeShownUnchangedHasAVersion) {
  const Paths mp3s{"a\\x\\song.mp3", "b\\other.mp3"};
  if (mode != Mode::ByWatch) Settle();
  EXPECT_EQ(Version(), 0u);  // never walked
  EXPECT_EQ(Walk("*.mp3"), mp3s);
  const std::uint64_t settled = Version();
  EXPECT_NE(settled, 0u);
  EXPECT_EQ(Walk("*.mp3"), mp3s);
  EXPECT_EQ(Version(), settled);
  // Beyond a budget of two watches, c is checked by its change time.
  WriteFile(root + "/c/new.mp3", "11");
  EXPECT_EQ(Version(), 0u);
  EXPECT_EQ(Walk("*.mp3"), (Paths{"a\\x\\song.mp3", "b\\other.mp3", "c\\new.mp3"}));
  if (mode != Mode::ByWatch) {
    // Read right after its change: until it is read again later, its change time cannot tell.
    EXPECT_EQ(Version(), 0u);
    Settle();
    EXPECT_EQ(Walk("*.mp3"), (Paths{"a\\x\\song.mp3", "b\\other.mp3", "c\\new.mp3"}));
  }
  EXPECT_NE(Version(), 0u);
  EXPECT_NE(Version(), settled);
  ASSERT_EQ(symlink("../a", (root + "/c/link").c_str()), 0);
  EXPECT_EQ(Walk("*.mp3"), (Paths{"a\\x\\song.mp3", "b\\other.mp3", "c\\link\\x\\song.mp3", "c\\new.mp3"}));
  EXPECT_EQ(Version(), 0u);
}

// A walk of another name keeps its matches without looking at the folders that no watch
// follows; the replay of the first name still looks at them.
TEST_P(ListingCacheModes, AChangeAfterTheWalkOfAnotherNameIsSeenByTheReplay) {
  if (mode != Mode::ByWatch) Settle();
  EXPECT_EQ(Walk(), kFirst);
  EXPECT_EQ(Walk("other.mp3"), Paths{"b\\other.mp3"});
  WriteFile(root + "/c/song.mp3", "12");
  EXPECT_EQ(Walk(), (Paths{"a\\x\\song.mp3", "c\\song.mp3"}));
  EXPECT_EQ(Walk("other.mp3"), Paths{"b\\other.mp3"});
}

INSTANTIATE_TEST_SUITE_P(Modes, ListingCacheModes,
                         testing::Values(Mode::ByWatch, Mode::ByChangeTime, Mode::BeyondWatchBudget),
                         [](const testing::TestParamInfo<Mode>& param) { return NameOf(param.param); });

class ListingCacheWatched : public ListingCache {
 protected:
  void SetUp() override { Start(Mode::ByWatch); }
};

// More events than the kernel queues: the ones lost may be any directory's, so no listing is
// trusted after the overflow.
TEST_F(ListingCacheWatched, AnEventQueueOverflowIsNotMissed) {
  long queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  MakeDirectories(root + "/c/many");
  EXPECT_EQ(Walk(), kFirst);
  EXPECT_EQ(Walk(), kFirst);
  for (long i = 0; i < queued + 16; ++i) WriteFile(root + "/c/many/" + std::to_string(i), "");
  // Its event is beyond the queue's end.
  WriteFile(root + "/b/song.mp3", "lost event");
  EXPECT_EQ(Walk(), (Paths{"a\\x\\song.mp3", "b\\song.mp3"}));
}

// A budget that frees up is used: watches go to directories that had to be checked by their
// change time.
TEST_F(ListingCacheWatched, WatchesFreedAreTakenUpAgain) {
  SetWatchBudget(3);
  EXPECT_EQ(Walk(), kFirst);
  EXPECT_EQ(WatchesHeld(), 3u);  // the root, a and a/x, in the order of the walk
  fs::remove_all(root + "/a");
  EXPECT_EQ(Walk(), Paths{});
  EXPECT_EQ(Walk(), Paths{});
  EXPECT_EQ(WatchesHeld(), 3u);  // the root, b and c
  WriteFile(root + "/c/song.mp3", "10");
  EXPECT_EQ(Walk(), Paths{"c\\song.mp3"});
}

}  // namespace
