// One directory's entries as the enumeration sees them: names in byte order, each with its
// OS/2 attribute bits.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>
#include <sys/types.h>

#include "Os2Types.h"

struct ListingEntry {
  std::uint32_t nameOffset;
  // The low 32 bits of the inode of the entry itself, or of a link's target: enough to tell
  // that a directory was replaced, at a third less memory for a large library.
  std::uint32_t inodeBits;
  std::uint16_t nameLength;
  std::uint8_t attributes;
};

inline std::uint32_t InodeBits(ino_t inode) { return static_cast<std::uint32_t>(inode); }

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

class DirectoryListing {
 public:
  // Makes room for `count` entries with `nameBytes` bytes of names in all, in one block,
  // forgetting the entries held before.
  void Reserve(std::size_t count, std::size_t nameBytes);
  // Adds an entry after the others, within the room reserved.
  void Add(std::string_view name, std::uint32_t inodeBits, std::uint8_t attributes);
  // Frees the block; the listing is empty after.
  void Clear();

  const ListingView& View() const { return view_; }
  std::size_t Size() const { return view_.size; }
  std::string_view NameOf(const ListingEntry& entry) const { return view_.NameOf(entry); }
  // The entry with exactly this name, or null. `hint` is where the last search ended; a walk
  // asks for the entries in their order, so the next one is usually right after it.
  const ListingEntry* Find(std::string_view name, std::size_t* hint = nullptr) const;

  dev_t device = 0;
  ino_t inode = 0;
  // Whether an entry is a symbolic link, whose target may change without this directory
  // changing.
  bool hasLinks = false;

 private:
  std::unique_ptr<char[]> block_;  // the entries, then every name one after the other
  ListingView view_;
  std::size_t namesAt_ = 0;  // where in the block the names begin
  std::uint32_t nameBytes_ = 0;
};

// Opens the directory at a host path (empty: the current directory) relative to the open
// directory `at`, or to the current directory for AT_FDCWD; -1 when it cannot be opened.
int OpenDirectory(int at, const char* hostPath);

// Reads the open directory. Attributes: directory when the entry is one once links are
// followed; hidden when the name begins with "." (but not "." and ".."); system when the entry
// is neither a regular file nor a directory once links are followed (a FIFO, socket, device or
// dangling link), and for a name holding "\", which no system path can express. `changeTime`
// gets the directory's change time from before its entries were read, and the listing the
// directory's device and inode; with `changeTime` null neither is asked for. Returns false when
// the directory cannot be read.
bool ReadDirectoryListing(int directoryFd, DirectoryListing* listing, timespec* changeTime);

// Whether an entry with these attributes is delivered to an enumeration that asked for
// `requested`: every hidden, system and directory bit it has must be asked for.
inline bool AttributesAllowed(ULONG entryAttributes, ULONG requested) {
  const ULONG excluding = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
  return (entryAttributes & excluding & ~requested) == 0;
}
