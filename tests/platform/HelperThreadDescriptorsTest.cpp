// The platform's helper threads (the interval timer and the watching thread) hold no copies of
// the process's descriptors: a pipe the daemon closes is closed, whatever thread runs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <unistd.h>

#include "DosSemaphores.h"
#include "FileSearch.h"
#include "ListingSource.h"
#include "ListingWatcher.h"
#include "TestSupport.h"

namespace {

// The descriptors each thread but the calling one has open.
std::vector<std::set<int>> DescriptorsOfOtherThreads() {
  std::vector<std::set<int>> tables;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return tables;
  const std::string self = std::to_string(gettid());
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.' || task->d_name == self) continue;
    std::set<int> open;
    if (DIR* fds = opendir(("/proc/self/task/" + std::string(task->d_name) + "/fd").c_str())) {
      while (const dirent* fd = readdir(fds)) {
        if (fd->d_name[0] != '.') open.insert(std::stoi(fd->d_name));
      }
      closedir(fds);
    }
    tables.push_back(open);
  }
  closedir(tasks);
  return tables;
}

// Whether the reading end of a pipe sees its end within a second.
bool SeesEnd(int readEnd) {
  pollfd wait{readEnd, POLLIN, 0};
  char byte;
  return poll(&wait, 1, 1000) == 1 && read(readEnd, &byte, 1) == 0;
}

void Ignore(Text) {}

// The number of watches on the process's inotify descriptor.
int WatchesSet() {
  int watches = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(fd.path(), error).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    for (std::string line; std::getline(info, line);) watches += line.starts_with("inotify wd:");
  }
  return watches;
}

// Opens a pipe, lets `startThread` start a helper thread, and checks that the thread holds
// neither end and that closing the writing end reaches the reader.
template <typename StartThread>
void ExpectThreadHoldsNoCopies(StartThread startThread) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  startThread();
  // The thread gives up its copies as it starts.
  std::vector<std::set<int>> tables;
  for (int tries = 0; tries < 100; ++tries) {
    tables = DescriptorsOfOtherThreads();
    if (!tables.empty() && !tables.front().contains(pipeEnds[0])) break;
    usleep(10000);
  }
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_FALSE(tables.front().contains(pipeEnds[0]));
  EXPECT_FALSE(tables.front().contains(pipeEnds[1]));
  close(pipeEnds[1]);
  EXPECT_TRUE(SeesEnd(pipeEnds[0]));
  close(pipeEnds[0]);
}

TEST(HelperThreadDescriptors, TheTimerThreadKeepsOnlyItsSemaphore) {
  ReleaseListings();  // no watching thread
  HEV semaphore = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &semaphore, 0, 0), NO_ERROR);
  HTIMER timer = 0;
  ExpectThreadHoldsNoCopies([&] { ASSERT_EQ(DosStartTimer(10, semaphore, &timer), NO_ERROR); });
  // It still posts the semaphore.
  EXPECT_EQ(DosWaitEventSem(semaphore, 2000), NO_ERROR);
  EXPECT_EQ(DosStopTimer(timer), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
}

TEST(HelperThreadDescriptors, TheWatchingThreadKeepsOnlyItsWatches) {
  ReleaseListings();
  TempDir tree;
  MakeDirectories(tree / "album");
  WriteFile(tree / "album/song.mp3", "1");
  FileSearch search;
  search.Callback = Ignore;
  search.FileName = "song.mp3";
  search.RootDir = SystemPath(tree.Path()) + "\\";
  ExpectThreadHoldsNoCopies([&] { search.Run(); });
  // It still sets the watches, on the descriptor it kept.
  WaitForWatching();
  EXPECT_EQ(WatchesSet(), 2);
  ReleaseListings();
}

}  // namespace
