/*
 * Counts the entries below a root whose names match a wanted one, reading directory records
 * straight from the kernel. One walker recurses while the parent directory is still open; the
 * other reads a directory whole, closes it and then descends, sharing one record buffer between
 * levels. A directory that cannot be opened counts as zero, and the root's own name is not
 * compared.
 */
#include "PlainWalk.h"

#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

struct Dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  // Only the first byte is declared; the name runs on to its NUL within d_reclen.
  char d_name[1];
};

long Walk(int parent, const char* name, const char* wanted, bool statEach) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat self {};
  if (statEach) fstat(fd, &self);
  long matches = 0;
  alignas(8) char buffer[32768];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const Dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* entryName = reinterpret_cast<const char*>(entry) + offsetof(Dirent64, d_name);
      if (entryName[0] == '.' && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0'))) continue;
      if (strcasecmp(entryName, wanted) == 0) ++matches;
      // The name is opened relative to fd, so each level of recursion holds a descriptor and a 32
      // KiB stack buffer. Symbolic links and DT_UNKNOWN entries are not entered.
      if (entry->d_type == DT_DIR) matches += Walk(fd, entryName, wanted, statEach);
    }
  }
  close(fd);
  return matches;
}

long WalkWatching(const std::string& path, const char* wanted, int watchFd, std::vector<char>* records) {
  // The events the directory service watches for.
  inotify_add_watch(watchFd, path.c_str(),
                    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  // Opened after the watch is requested, so that changes made during the read can raise events.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat self {};
  fstat(fd, &self);
  std::size_t used = 0;
  for (;;) {
    // Keeps at least 4096 bytes free for the next read: with 30000 of 32768 used, the buffer
    // doubles to 65536. It must arrive non-empty, as doubling zero gives zero.
    if (records->size() - used < 4096) records->resize(2 * records->size());
    const long got = syscall(SYS_getdents64, fd, records->data() + used, records->size() - used);
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  close(fd);
  long matches = 0;
  std::vector<std::string> subdirectories;
  for (std::size_t at = 0; at < used;) {
    const auto* entry = reinterpret_cast<const Dirent64*>(records->data() + at);
    at += entry->d_reclen;
    const char* entryName = reinterpret_cast<const char*>(entry) + offsetof(Dirent64, d_name);
    if (entryName[0] == '.' && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0'))) continue;
    if (strcasecmp(entryName, wanted) == 0) ++matches;
    // Copied, because the recursion below overwrites the shared records.
    if (entry->d_type == DT_DIR) subdirectories.emplace_back(entryName);
  }
  for (const std::string& name : subdirectories) matches += WalkWatching(path + "/" + name, wanted, watchFd, records);
  return matches;
}

}  // namespace

long PlainWalk(const std::string& root, const std::string& wantedName) {
  return Walk(AT_FDCWD, root.c_str(), wantedName.c_str(), false);
}

long PlainWalkStatingDirectories(const std::string& root, const std::string& wantedName) {
  return Walk(AT_FDCWD, root.c_str(), wantedName.c_str(), true);
}

long PlainWalkWatchingDirectories(const std::string& root, const std::string& wantedName, int watchFd) {
  std::vector<char> records(32768);
  return WalkWatching(root, wantedName.c_str(), watchFd, &records);
}

// The caller closes the descriptor, which also drops its watches.
int NewWatchInstance() { return inotify_init1(IN_CLOEXEC); }
