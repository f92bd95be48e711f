#include "DirectoryListing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];  // the name goes on beyond the declared byte, up to its zero byte
};

std::uint8_t AttributesFromMode(mode_t mode) {
  if (S_ISDIR(mode)) return FILE_DIRECTORY;
  if (S_ISREG(mode)) return FILE_NORMAL;
  return FILE_SYSTEM;
}

// Attributes of one entry; links and entries of unknown type cost one stat.
std::uint8_t AttributesOf(int directoryFd, const char* name, unsigned char type, ino_t* inode) {
  std::uint8_t attributes;
  if (type == DT_DIR) {
    attributes = FILE_DIRECTORY;
  } else if (type == DT_REG) {
    attributes = FILE_NORMAL;
  } else if (type == DT_LNK || type == DT_UNKNOWN) {
    struct stat info {};
    if (fstatat(directoryFd, name, &info, 0) == 0) {
      attributes = AttributesFromMode(info.st_mode);
      *inode = info.st_ino;
    } else {
      attributes = FILE_SYSTEM;  // a dangling link
    }
  } else {
    attributes = FILE_SYSTEM;
  }
  const bool dotEntry = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  if (name[0] == '.' && !dotEntry) attributes |= FILE_HIDDEN;
  if (std::strchr(name, '\\') != nullptr) attributes |= FILE_SYSTEM;
  return attributes;
}

}  // namespace

const ListingEntry* DirectoryListing::Find(std::string_view name) const {
  auto at = std::lower_bound(entries.begin(), entries.end(), name,
                             [this](const ListingEntry& entry, std::string_view wanted) {
                               return NameOf(entry) < wanted;
                             });
  if (at == entries.end() || NameOf(*at) != name) return nullptr;
  return &*at;
}

bool ReadDirectoryListing(const std::string& hostPath, DirectoryListing* listing) {
  const int fd = open(hostPath.empty() ? "." : hostPath.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat self {};
  if (fstat(fd, &self) != 0) {
    close(fd);
    return false;
  }
  listing->device = self.st_dev;
  listing->inode = self.st_ino;
  listing->names.clear();
  listing->entries.clear();
  alignas(LinuxDirent64) char buffer[32768];
  bool ok = true;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    for (long at = 0; at < got;) {
      const auto* record = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += record->d_reclen;
      const char* name = reinterpret_cast<const char*>(record) + offsetof(LinuxDirent64, d_name);
      const std::size_t length = std::strlen(name);
      if (length >= CCHMAXPATHCOMP) continue;  // cannot be delivered in achName
      ino_t inode = record->d_ino;
      const std::uint8_t attributes = AttributesOf(fd, name, record->d_type, &inode);
      listing->entries.push_back(ListingEntry{static_cast<std::uint32_t>(listing->names.size()),
                                              static_cast<std::uint16_t>(length), attributes,
                                              inode});
      listing->names.append(name, length);
    }
  }
  close(fd);
  std::sort(listing->entries.begin(), listing->entries.end(),
            [listing](const ListingEntry& a, const ListingEntry& b) {
              return listing->NameOf(a) < listing->NameOf(b);
            });
  return ok;
}
