// One directory's entries as the enumeration sees them: names in byte order, each with its
// OS/2 attribute bits.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <sys/types.h>

#include "Os2Types.h"

// Not an OS/2 attribute: the entry is a symbolic link. Never delivered to a caller.
inline constexpr std::uint8_t kEntryIsLink = 0x80;
inline constexpr std::uint8_t kOs2AttributeBits = 0x3F;

struct ListingEntry {
  std::uint32_t nameOffset;
  std::uint16_t nameLength;
  std::uint8_t attributes;
};

// What an enumeration reads of a listing: its entries and their names, valid while the
// listing's block lives.
struct ListingView {
  const ListingEntry* entries = nullptr;
  const char* names = nullptr;
  std::uint32_t size = 0;

  std::string_view NameOf(const ListingEntry& entry) const {
    return std::string_view(names + entry.nameOffset, entry.nameLength);
  }
};

// A directory as it was when it was read: which directory (device and inode), its change time
// from before its entries were read, and the entries.
class DirectoryListing {
 public:
  // Makes room for `count` entries with `nameBytes` bytes of names in all, in one block,
  // forgetting the entries held before.
  void Reserve(std::size_t count, std::size_t nameBytes);
  // Adds an entry after the others, within the room reserved.
  void Add(std::string_view name, std::uint8_t attributes);
  // Frees the block; the listing is empty after.
  void Clear();

  ListingView View() const {
    return ListingView{reinterpret_cast<const ListingEntry*>(block_.get()), Names(), size_};
  }
  std::size_t Size() const { return size_; }
  std::string_view NameOf(const ListingEntry& entry) const {
    return std::string_view(Names() + entry.nameOffset, entry.nameLength);
  }
  // The entry with exactly this name, or null. `hint` is where the last search ended; a walk
  // asks for the entries in their order, so the next one is usually right after it.
  const ListingEntry* Find(std::string_view name, std::size_t* hint = nullptr) const;

  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t changeTime = 0;  // nanoseconds since the epoch

 private:
  // A daemon keeps one listing per directory of its trees: the fields are few and small, and
  // where the entries and names lie follows from the block and the room reserved.
  const char* Names() const { return block_.get() + std::size_t{reserved_} * sizeof(ListingEntry); }

  std::unique_ptr<char[]> block_;  // the entries, then every name one after the other
  std::uint32_t reserved_ = 0;     // the entries the block has room for
  std::uint32_t size_ = 0;
  std::uint32_t nameBytes_ = 0;

 public:
  // Whether an entry is a symbolic link, whose target may change without this directory
  // changing. Last, where it fills the room after the counts (48 bytes a listing, not 56).
  bool hasLinks = false;
};

// Opens the directory at a host path (empty: the current directory); -1 when it cannot be
// opened.
int OpenDirectory(const char* hostPath);

// Reads the open directory's entries. Attributes: directory when the entry is one once links are followed; hidden when the name
// begins with "." (but not "." and ".."); system when the entry is neither a regular file nor
// a directory once links are followed (a FIFO, socket, device or dangling link), and for a name
// holding "\", which no system path can express; kEntryIsLink for a link. Returns false when the
// directory cannot be read.
bool ReadDirectoryListing(int directoryFd, DirectoryListing* listing);

// Whether an entry with these attributes is delivered to an enumeration that asked for
// `requested`: every hidden, system and directory bit it has must be asked for.
inline bool AttributesAllowed(ULONG entryAttributes, ULONG requested) {
  const ULONG excluding = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
  return (entryAttributes & excluding & ~requested) == 0;
}
