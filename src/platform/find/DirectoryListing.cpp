#include "DirectoryListing.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>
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

// Attributes of one entry; links and entries of unknown type cost a stat or two.
std::uint8_t AttributesOf(int directoryFd, const char* name, std::size_t length, bool holdsBackslash,
                          unsigned char type) {
  if (type == DT_UNKNOWN) {
    struct stat own {};
    if (fstatat(directoryFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISLNK(own.st_mode) ? DT_LNK : S_ISDIR(own.st_mode) ? DT_DIR : S_ISREG(own.st_mode) ? DT_REG : DT_FIFO;
    }
  }
  std::uint8_t attributes;
  if (type == DT_DIR) {
    attributes = FILE_DIRECTORY;
  } else if (type == DT_REG) {
    attributes = FILE_NORMAL;
  } else if (type == DT_LNK || type == DT_UNKNOWN) {
    struct stat info {};
    if (fstatat(directoryFd, name, &info, 0) == 0) {
      attributes = AttributesFromMode(info.st_mode);
    } else {
      attributes = FILE_SYSTEM;  // a dangling link
    }
  } else {
    attributes = FILE_SYSTEM;
  }
  if (name[0] == '.' && length > (name[1] == '.' ? 2u : 1u)) attributes |= FILE_HIDDEN;
  if (holdsBackslash) attributes |= FILE_SYSTEM;
  if (type == DT_LNK) attributes |= kEntryIsLink;
  return attributes;
}

}  // namespace

void DirectoryListing::Reserve(std::size_t count, std::size_t nameBytes) {
  block_.reset(new char[count * sizeof(ListingEntry) + nameBytes]);
  reserved_ = static_cast<std::uint32_t>(count);
  size_ = 0;
  nameBytes_ = 0;
}

void DirectoryListing::Add(std::string_view name, std::uint8_t attributes) {
  auto* entries = reinterpret_cast<ListingEntry*>(block_.get());
  entries[size_++] = ListingEntry{nameBytes_, static_cast<std::uint16_t>(name.size()), attributes};
  std::memcpy(block_.get() + std::size_t{reserved_} * sizeof(ListingEntry) + nameBytes_, name.data(), name.size());
  nameBytes_ += static_cast<std::uint32_t>(name.size());
}

void DirectoryListing::Clear() {
  block_.reset();
  reserved_ = 0;
  size_ = 0;
  nameBytes_ = 0;
}

const ListingEntry* DirectoryListing::Find(std::string_view name, std::size_t* hint) const {
  // A walk asks for the entries in their order: the next one, or the same one again.
  const ListingEntry* entries = reinterpret_cast<const ListingEntry*>(block_.get());
  if (hint != nullptr) {
    for (std::size_t at : {*hint + 1, *hint}) {
      if (at < size_ && NameOf(entries[at]) == name) {
        *hint = at;
        return &entries[at];
      }
    }
  }
  const ListingEntry* end = entries + size_;
  const ListingEntry* at = std::lower_bound(entries, end, name, [this](const ListingEntry& entry, std::string_view wanted) {
    return NameOf(entry) < wanted;
  });
  if (at == end || NameOf(*at) != name) return nullptr;
  if (hint != nullptr) *hint = static_cast<std::size_t>(at - entries);
  return at;
}

namespace {

// An entry on its way into a listing; `key` is the name's first eight bytes read as a
// big-endian number, which orders most names without comparing them further.
struct PendingEntry {
  std::uint64_t key;
  const char* name;
  std::uint16_t length;
  std::uint8_t attributes;
};

std::uint64_t SortKey(const char* name, std::size_t length) {
  std::uint64_t key = 0;
  if (length >= sizeof key) {
    std::memcpy(&key, name, sizeof key);  // a copy of fixed size, done inline
  } else {
    std::memcpy(&key, name, length);
  }
  // The first byte the most significant.
  if constexpr (std::endian::native == std::endian::little) key = __builtin_bswap64(key);
  return key;
}

bool InByteOrder(const PendingEntry& a, const PendingEntry& b) {
  if (a.key != b.key) return a.key < b.key;
  return std::string_view(a.name, a.length) < std::string_view(b.name, b.length);
}

// Where a directory's records are read to. Most directories fit the fixed block; a larger one
// goes on into a text that grows.
alignas(LinuxDirent64) char firstRecords[32768];
// A record holds at least the fixed fields and a name of one byte with its zero, in 8-byte
// steps: this many bytes of records hold at most a known number of entries.
constexpr std::size_t kSmallestRecord = (offsetof(LinuxDirent64, d_name) + 2 + 7) / 8 * 8;
PendingEntry pendingBlock[sizeof firstRecords / kSmallestRecord];

}  // namespace

int OpenDirectory(const char* hostPath) {
  return open(*hostPath == '\0' ? "." : hostPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}

bool ReadDirectoryListing(int fd, DirectoryListing* listing) {
  // Records go to the fixed block while it has room, then on into a text that grows.
  constexpr std::size_t kLeastRoom = 4096;  // more than the largest record
  bool ok = true;
  char* records = firstRecords;
  std::size_t capacity = sizeof firstRecords, used = 0;
  std::string moreRecords;
  for (;;) {
    if (capacity - used < kLeastRoom) {
      if (records == firstRecords) moreRecords.assign(firstRecords, used);
      moreRecords.resize(2 * capacity);
      records = moreRecords.data();
      capacity = moreRecords.size();
    }
    const long got = syscall(SYS_getdents64, fd, records + used, capacity - used);
    if (got < 0) ok = false;
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }

  // Most directories' entries fit the fixed block; a larger one takes a vector.
  const std::size_t mostRecords = used / kSmallestRecord;
  std::vector<PendingEntry> morePending;
  PendingEntry* pending = pendingBlock;
  if (mostRecords > std::size(pendingBlock)) {
    morePending.resize(mostRecords);
    pending = morePending.data();
  }
  std::size_t pendingCount = 0;
  std::size_t nameBytes = 0;
  listing->hasLinks = false;
  for (std::size_t at = 0; at < used;) {
    const auto* record = reinterpret_cast<const LinuxDirent64*>(records + at);
    at += record->d_reclen;
    const char* name = reinterpret_cast<const char*>(record) + offsetof(LinuxDirent64, d_name);
    // One pass finds the end of the name, or the first "\" in it.
    const char* backslash = strchrnul(name, '\\');
    const bool holdsBackslash = *backslash != '\0';
    const std::size_t length = holdsBackslash ? std::strlen(name) : static_cast<std::size_t>(backslash - name);
    if (length >= CCHMAXPATHCOMP) continue;  // cannot be delivered in achName
    const std::uint8_t attributes = AttributesOf(fd, name, length, holdsBackslash, record->d_type);
    listing->hasLinks |= (attributes & kEntryIsLink) != 0;
    pending[pendingCount++] = PendingEntry{SortKey(name, length), name, static_cast<std::uint16_t>(length), attributes};
    nameBytes += length;
  }
  std::sort(pending, pending + pendingCount, InByteOrder);
  listing->Reserve(pendingCount, nameBytes);
  for (std::size_t i = 0; i < pendingCount; ++i) {
    listing->Add(std::string_view(pending[i].name, pending[i].length), pending[i].attributes);
  }
  return ok;
}
