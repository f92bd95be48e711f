// DosFindFirst, DosFindNext and DosFindClose over directory listings. An enumeration holds a
// view of its directory's listing, the name pattern, the attribute and the position of the
// next entry.
#include "DosFind.h"

#include <array>
#include <cstring>

#include "DirectoryListing.h"
#include "ListingCache.h"
#include "NamePattern.h"

namespace {

struct Enumeration {
  bool inUse = false;
  const DirectoryListing* source = nullptr;  // where the listing's view comes from
  ListingView listing;
  NamePattern pattern;
  ULONG attributes = 0;
  std::size_t next = 0;
  // The system path of the listed directory, ending in "\"; after a delivery it goes on with
  // the delivered entry's name and a "\", the beginning of a path inside that entry.
  char path[CCHMAXPATH + CCHMAXPATHCOMP + 1] = {};
  std::size_t directoryLength = 0;
  std::size_t deliveredLength = 0;  // the path to and with the "\" after the delivered name
};

// HDIR h is slot h - 2. A walk keeps one enumeration open per level, and a path of 255 bytes
// has fewer than 128 levels.
constexpr std::size_t kMaxEnumerations = 256;

struct Enumerations {
  std::array<Enumeration, kMaxEnumerations> slots;
  std::size_t open = 0;
  // The entry that the last call delivered. A walk asks next for what lies below it, and for
  // an entry that is no directory the answer is known without looking anything up.
  const Enumeration* lastDelivered = nullptr;
  std::size_t lastDeliveredEntry = 0;
  // The enumeration that closed last, while the walk it was part of goes on. A walk lists a
  // directory twice in a row, once for its subdirectories and once for its matches: the
  // second time the listing is the one the first enumeration read, and its slot still tells
  // which directory that was.
  const Enumeration* lastClosed = nullptr;
};
Enumerations table;

// The listing the last closed enumeration read, when it was of this directory.
const DirectoryListing* ListingJustClosed(std::string_view directory) {
  if (table.lastClosed == nullptr || directory.size() != table.lastClosed->directoryLength || directory.size() >= CCHMAXPATH - 1 ||
      std::memcmp(directory.data(), table.lastClosed->path, directory.size()) != 0) {
    return nullptr;
  }
  return table.lastClosed->source;
}

// The last delivered entry when the path and pattern asked for name something inside it
// ("dir\entry\pattern" with a pattern that is not empty and holds no "\"), or null. Checked
// before anything else, and without measuring the text asked for first, since it answers most
// of a walk's calls.
const ListingEntry* EntryTheRequestIsInside(const char* requested) {
  if (table.lastDelivered == nullptr) return nullptr;
  const Enumeration& enumeration = *table.lastDelivered;
  // A directory that filled the whole field may have been cut.
  if (enumeration.directoryLength == CCHMAXPATH - 1) return nullptr;
  // strncmp stops at the end of the text asked for: a shorter one is never read beyond its end.
  if (std::strncmp(requested, enumeration.path, enumeration.deliveredLength) != 0) return nullptr;
  const char* pattern = requested + enumeration.deliveredLength;
  if (*pattern == '\0' || std::strchr(pattern, '\\') != nullptr) return nullptr;
  return &enumeration.listing.entries[table.lastDeliveredEntry];
}

bool DeliverNext(Enumeration* enumeration, FILEFINDBUF3* record) {
  const ListingView& listing = enumeration->listing;
  while (enumeration->next < listing.size) {
    const ListingEntry& entry = listing.entries[enumeration->next++];
    if (!AttributesAllowed(entry.attributes, enumeration->attributes)) continue;
    const std::string_view name = listing.NameOf(entry);
    if (!enumeration->pattern.Matches(name)) continue;
    // The listing knows no dates: those fields stay as the caller left them.
    record->oNextEntryOffset = 0;
    record->cbFile = 0;
    record->cbFileAlloc = 0;
    record->attrFile = entry.attributes & kOs2AttributeBits;
    record->cchName = static_cast<UCHAR>(name.size());
    std::memcpy(record->achName, name.data(), name.size());
    record->achName[name.size()] = '\0';
    char* end = enumeration->path + enumeration->directoryLength;
    std::memcpy(end, name.data(), name.size());
    end[name.size()] = '\\';
    end[name.size() + 1] = '\0';
    enumeration->deliveredLength = enumeration->directoryLength + name.size() + 1;
    table.lastDelivered = enumeration;
    table.lastDeliveredEntry = enumeration->next - 1;
    return true;
  }
  return false;
}

// A free slot, or null when every slot is taken.
Enumeration* FreeSlot() {
  for (Enumeration& slot : table.slots) {
    if (!slot.inUse) return &slot;
  }
  return nullptr;
}

HDIR HandleOf(const Enumeration* slot) { return static_cast<HDIR>(slot - table.slots.data() + 2); }

Enumeration* Lookup(HDIR hDir) {
  if (hDir < 2 || hDir - 2 >= table.slots.size() || !table.slots[hDir - 2].inUse) return nullptr;
  return &table.slots[hDir - 2];
}

// Opens an enumeration of the directory and delivers its first entry. Kept out of DosFindFirst,
// whose quick answers for the inside of a file are most of a walk's calls.
[[gnu::noinline]] APIRET StartEnumeration(std::string_view directory, std::string_view pattern,
                                          const DirectoryListing* parent, const ListingEntry* entryInParent,
                                          ULONG flAttribute, HDIR* phdir, FILEFINDBUF3* record, ULONG* pcFileNames) {
  // Taken before the slot of the last closed enumeration may be used again.
  const DirectoryListing* listing = ListingJustClosed(directory);
  if (listing == nullptr) listing = ListingOf(directory, parent, entryInParent);
  table.lastClosed = nullptr;
  if (listing == nullptr) return ERROR_PATH_NOT_FOUND;
  Enumeration* slot = FreeSlot();
  if (slot == nullptr) return ERROR_NO_MORE_SEARCH_HANDLES;
  slot->source = listing;
  slot->listing = listing->View();
  slot->pattern.Assign(pattern);
  slot->attributes = flAttribute;
  slot->next = 0;
  slot->directoryLength = directory.size() < CCHMAXPATH ? directory.size() : CCHMAXPATH - 1;
  std::memcpy(slot->path, directory.data(), slot->directoryLength);
  if (!DeliverNext(slot, record)) return ERROR_NO_MORE_FILES;
  slot->inUse = true;
  ++table.open;
  *pcFileNames = 1;
  *phdir = HandleOf(slot);
  return NO_ERROR;
}

// Everything but the quick answer for the inside of a file.
[[gnu::noinline]] APIRET FindFirst(const char* pszFileSpec, const DirectoryListing* parent, const ListingEntry* entry,
                                   HDIR* phdir, ULONG flAttribute, FILEFINDBUF3* record, ULONG* pcFileNames) {
  const std::size_t length = std::strlen(pszFileSpec);
  const void* separator = memrchr(pszFileSpec, '\\', length);
  const std::size_t split =
      separator == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(separator) - pszFileSpec) + 1;
  const std::string_view directory(pszFileSpec, split);
  const std::string_view pattern(pszFileSpec + split, length - split);
  // A pattern that ends in "\" names no entry.
  if (pattern.empty()) return ERROR_NO_MORE_FILES;

  // Only the outermost enumeration of a walk may begin with fresh knowledge of the tree.
  if (table.open == 0) BeginTreeWalk();
  const APIRET result = StartEnumeration(directory, pattern, parent, entry, flAttribute, phdir, record, pcFileNames);
  if (table.open == 0) EndTreeWalk();
  return result;
}

}  // namespace

APIRET DosFindFirst(const char* pszFileSpec, HDIR* phdir, ULONG flAttribute, void* pfindbuf,
                    ULONG cbBuf, ULONG* pcFileNames, ULONG ulInfoLevel) {
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cbBuf < sizeof(FILEFINDBUF3) || *pcFileNames < 1) return ERROR_BUFFER_OVERFLOW;
  *pcFileNames = 0;
  const ListingEntry* entry = EntryTheRequestIsInside(pszFileSpec);
  if (entry != nullptr && !(entry->attributes & FILE_DIRECTORY)) return ERROR_PATH_NOT_FOUND;
  const DirectoryListing* parent = entry != nullptr ? table.lastDelivered->source : nullptr;
  return FindFirst(pszFileSpec, parent, entry, phdir, flAttribute, static_cast<FILEFINDBUF3*>(pfindbuf), pcFileNames);
}

APIRET DosFindNext(HDIR hDir, void* pfindbuf, ULONG cbfindbuf, ULONG* pcFilenames) {
  Enumeration* enumeration = Lookup(hDir);
  if (enumeration == nullptr) return ERROR_INVALID_HANDLE;
  if (cbfindbuf < sizeof(FILEFINDBUF3) || *pcFilenames < 1) return ERROR_BUFFER_OVERFLOW;
  *pcFilenames = 0;
  if (!DeliverNext(enumeration, static_cast<FILEFINDBUF3*>(pfindbuf))) return ERROR_NO_MORE_FILES;
  *pcFilenames = 1;
  return NO_ERROR;
}

APIRET DosFindClose(HDIR hDir) {
  Enumeration* enumeration = Lookup(hDir);
  if (enumeration == nullptr) return ERROR_INVALID_HANDLE;
  if (table.lastDelivered == enumeration) table.lastDelivered = nullptr;
  enumeration->inUse = false;
  // The next walk may find the directory changed.
  table.lastClosed = --table.open > 0 ? enumeration : nullptr;
  if (table.open == 0) EndTreeWalk();
  return NO_ERROR;
}

APIRET DosQueryTreeVersion(const char* pszDirectory, ULONGLONG ullKept, ULONGLONG* pVersion) {
  if (table.open > 0) return ERROR_BUSY;
  *pVersion = TreeVersion(pszDirectory, ullKept);
  return NO_ERROR;
}

void DosReleaseFindCache() {
  if (table.open == 0) ReleaseListings();
}
