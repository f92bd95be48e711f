// DosFindFirst, DosFindNext and DosFindClose over directory listings. An enumeration holds its
// directory's listing, the name pattern, the attribute and the position of the next entry.
#include "DosFind.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryListing.h"
#include "ListingSource.h"
#include "NamePattern.h"

namespace {

struct Enumeration {
  std::shared_ptr<const DirectoryListing> listing;
  NamePattern pattern;
  ULONG attributes = 0;
  std::size_t next = 0;
};

// HDIR h is slot h - 2. A walk keeps one enumeration open per level, and a path of 255 bytes
// has fewer than 128 levels.
constexpr std::size_t kMaxEnumerations = 256;
std::array<std::unique_ptr<Enumeration>, kMaxEnumerations> enumerations;
std::size_t openEnumerations = 0;

bool DeliverNext(Enumeration* enumeration, FILEFINDBUF3* record) {
  const DirectoryListing& listing = *enumeration->listing;
  while (enumeration->next < listing.entries.size()) {
    const ListingEntry& entry = listing.entries[enumeration->next++];
    if (!AttributesAllowed(entry.attributes, enumeration->attributes)) continue;
    const std::string_view name = listing.NameOf(entry);
    if (!enumeration->pattern.Matches(name)) continue;
    // The listing knows no dates: those fields stay as the caller left them.
    record->oNextEntryOffset = 0;
    record->cbFile = 0;
    record->cbFileAlloc = 0;
    record->attrFile = entry.attributes;
    record->cchName = static_cast<UCHAR>(name.size());
    std::memcpy(record->achName, name.data(), name.size());
    record->achName[name.size()] = '\0';
    return true;
  }
  return false;
}

// The handle of the stored enumeration, or 0 when every slot is taken.
HDIR Store(std::unique_ptr<Enumeration> enumeration) {
  for (std::size_t i = 0; i < enumerations.size(); ++i) {
    if (!enumerations[i]) {
      enumerations[i] = std::move(enumeration);
      ++openEnumerations;
      return static_cast<HDIR>(i + 2);
    }
  }
  return 0;
}

Enumeration* Lookup(HDIR hDir) {
  if (hDir < 2 || hDir - 2 >= enumerations.size()) return nullptr;
  return enumerations[hDir - 2].get();
}

}  // namespace

APIRET DosFindFirst(const char* pszFileSpec, HDIR* phdir, ULONG flAttribute, void* pfindbuf,
                    ULONG cbBuf, ULONG* pcFileNames, ULONG ulInfoLevel) {
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cbBuf < sizeof(FILEFINDBUF3) || *pcFileNames < 1) return ERROR_BUFFER_OVERFLOW;
  const std::string_view spec(pszFileSpec);
  const void* separator = memrchr(spec.data(), '\\', spec.size());
  const std::size_t split = separator == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(separator) - spec.data()) + 1;
  const std::string_view directory = spec.substr(0, split);
  const std::string_view pattern = spec.substr(split);
  *pcFileNames = 0;
  // A pattern that ends in "\" names no entry.
  if (pattern.empty()) return ERROR_NO_MORE_FILES;

  // Only the outermost enumeration of a walk may begin with fresh knowledge of the tree.
  if (openEnumerations == 0) BeginTreeWalk();
  std::shared_ptr<const DirectoryListing> listing = ListingOf(directory);
  if (!listing) return ERROR_PATH_NOT_FOUND;
  auto enumeration = std::make_unique<Enumeration>(Enumeration{std::move(listing), NamePattern(pattern), flAttribute, 0});
  auto* record = static_cast<FILEFINDBUF3*>(pfindbuf);
  if (!DeliverNext(enumeration.get(), record)) return ERROR_NO_MORE_FILES;
  const HDIR handle = Store(std::move(enumeration));
  if (handle == 0) return ERROR_NO_MORE_SEARCH_HANDLES;
  *pcFileNames = 1;
  *phdir = handle;
  return NO_ERROR;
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
  if (Lookup(hDir) == nullptr) return ERROR_INVALID_HANDLE;
  enumerations[hDir - 2].reset();
  --openEnumerations;
  return NO_ERROR;
}
