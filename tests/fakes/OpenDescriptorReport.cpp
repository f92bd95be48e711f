// For a test build of the daemon: as the process ends, writes the numbers of its open file
// descriptors, one per line, to the file that VODIRU_FD_REPORT names.
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Runtime.h"

void AtProcessEnd() {
  const char* report = std::getenv("VODIRU_FD_REPORT");
  if (report == nullptr) return;
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return;
  std::string numbers;
  while (const dirent* entry = readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    if (std::atoi(entry->d_name) == dirfd(descriptors)) continue;
    numbers += std::string(entry->d_name) + "\n";
  }
  closedir(descriptors);
  const int fd = open(report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, numbers.data(), numbers.size()) < 0) {
    // Nothing to be done: the test sees a missing report.
  }
  close(fd);
}
