/*
 * Reads one directory through the kernel's raw records into a sorted listing and looks names up in
 * it. ReadDirectoryListing gathers all records, classifies each entry with AttributesOf while the
 * directory is still open, stores the names back to back in one string and sorts the entries by
 * name. Find depends on that order.
 */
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

// Mirrors the record that getdents64 writes; the field order and types must stay as the kernel
// lays them out.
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

// Attributes of one entry; links and entries of unknown type cost a stat or two.
std::uint8_t AttributesOf(int directoryFd, const char* name, unsigned char type, ino_t* inode, bool* isLink) {
  if (type == DT_UNKNOWN) {
    struct stat own {};
    if (fstatat(directoryFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
      // DT_FIFO stands for every other kind here; it only has to reach the final branch, which
      // gives FILE_SYSTEM.
      type = S_ISLNK(own.st_mode) ? DT_LNK : S_ISDIR(own.st_mode) ? DT_DIR : S_ISREG(own.st_mode) ? DT_REG : DT_FIFO;
    }
  }
  *isLink = type == DT_LNK;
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
  // "\" separates folders in these paths, so a name holding one could not be told from two path
  // parts.
  if (std::strchr(name, '\\') != nullptr) attributes |= FILE_SYSTEM;
  return attributes;
}

}  // namespace

const ListingEntry* DirectoryListing::Find(std::string_view name, std::size_t* hint) const {
  // A walk asks for the entries in their order: the next one, or the same one again.
  if (hint != nullptr) {
    // Tries the entry after the hint, then the hinted one: after a hit at 4, entries 5 and 4 are
    // compared before the binary search. Both are bounds-checked, so a stale hint costs only time.
    for (std::size_t at : {*hint + 1, *hint}) {
      if (at < entries.size() && NameOf(entries[at]) == name) {
        *hint = at;
        return &entries[at];
      }
    }
  }
  auto at = std::lower_bound(entries.begin(), entries.end(), name,
                             [this](const ListingEntry& entry, std::string_view wanted) {
                               return NameOf(entry) < wanted;
                             });
  if (at == entries.end() || NameOf(*at) != name) return nullptr;
  if (hint != nullptr) *hint = static_cast<std::size_t>(at - entries.begin());
  return &*at;
}

bool ReadDirectoryListing(const std::string& hostPath, DirectoryListing* listing) {
  // An empty path means the current directory. O_DIRECTORY makes the open fail for anything that
  // is not a folder.
  const int fd = open(hostPath.empty() ? "." : hostPath.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat self {};
  if (fstat(fd, &self) != 0) {
    close(fd);
    return false;
  }
  // Taken from the open descriptor, not the path, so they identify the very directory that is read
  // below.
  listing->device = self.st_dev;
  listing->inode = self.st_ino;
  // Gather the raw records first, so that the listing is built at its exact size.
  std::string raw;
  bool ok = true;
  char buffer[32768];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    // A read error still lets the records gathered so far be listed, but the function then returns
    // false.
    if (got < 0) ok = false;
    if (got <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(got));
  }
  std::size_t count = 0, nameBytes = 0;
  for (std::size_t at = 0; at < raw.size();) {
    const auto* record = reinterpret_cast<const LinuxDirent64*>(raw.data() + at);
    // Records vary in length, so d_reclen is the only way to the next one.
    at += record->d_reclen;
    ++count;
    nameBytes += std::strlen(reinterpret_cast<const char*>(record) + offsetof(LinuxDirent64, d_name));
  }
  listing->names.clear();
  listing->names.reserve(nameBytes);
  listing->entries.clear();
  listing->entries.reserve(count);
  listing->hasLinks = false;
  for (std::size_t at = 0; at < raw.size();) {
    const auto* record = reinterpret_cast<const LinuxDirent64*>(raw.data() + at);
    at += record->d_reclen;
    const char* name = reinterpret_cast<const char*>(record) + offsetof(LinuxDirent64, d_name);
    const std::size_t length = std::strlen(name);
    if (length >= CCHMAXPATHCOMP) continue;  // cannot be delivered in achName
    ino_t inode = record->d_ino;
    bool isLink = false;
    const std::uint8_t attributes = AttributesOf(fd, name, record->d_type, &inode, &isLink);
    listing->hasLinks |= isLink;
    // The offset is the length of `names` before this name is appended. Offsets, unlike pointers,
    // survive both a reallocation of the string and the sort below.
    listing->entries.push_back(ListingEntry{static_cast<std::uint32_t>(listing->names.size()), InodeBits(inode),
                                            static_cast<std::uint16_t>(length), attributes});
    listing->names.append(name, length);
  }
  // AttributesOf resolves names relative to this descriptor, so it may be closed only after the
  // loop.
  close(fd);
  std::sort(listing->entries.begin(), listing->entries.end(),
            [listing](const ListingEntry& a, const ListingEntry& b) {
              // Must remain the same comparison as in Find, whose binary search would otherwise
              // miss entries.
              return listing->NameOf(a) < listing->NameOf(b);
            });
  return ok;
}
