// DosFindFirst, DosFindNext and DosFindClose over directory listings. An enumeration holds its
// directory's listing, the name pattern, the attribute and the position of the next entry.
#include "DosFind.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryListing.h"
#include "HostPath.h"
#include "ListingSource.h"
#include "NamePattern.h"

namespace {

struct Enumeration {
  std::shared_ptr<const DirectoryListing> listing;
  std::string pattern;
  ULONG attributes = 0;
  std::size_t next = 0;
};

std::vector<std::unique_ptr<Enumeration>> enumerations;  // HDIR h is slot h - 1

bool DeliverNext(Enumeration* enumeration, FILEFINDBUF3* record) {
  const DirectoryListing& listing = *enumeration->listing;
  while (enumeration->next < listing.entries.size()) {
    const ListingEntry& entry = listing.entries[enumeration->next++];
    if (!AttributesAllowed(entry.attributes, enumeration->attributes)) continue;
    const std::string_view name = listing.NameOf(entry);
    if (!NameMatchesPattern(name, enumeration->pattern)) continue;
    *record = FILEFINDBUF3{};
    record->attrFile = entry.attributes;
    record->cchName = static_cast<UCHAR>(name.size());
    std::memcpy(record->achName, name.data(), name.size());
    record->achName[name.size()] = '\0';
    return true;
  }
  return false;
}

std::size_t OpenEnumerationCount() {
  std::size_t open = 0;
  for (const auto& slot : enumerations) open += slot ? 1 : 0;
  return open;
}

HDIR Store(std::unique_ptr<Enumeration> enumeration) {
  for (std::size_t i = 0; i < enumerations.size(); ++i) {
    if (!enumerations[i]) {
      enumerations[i] = std::move(enumeration);
      return static_cast<HDIR>(i + 2);
    }
  }
  enumerations.push_back(std::move(enumeration));
  return static_cast<HDIR>(enumerations.size() + 1);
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
  const std::size_t split = spec.rfind('\\');
  const std::string_view directory =
      split == std::string_view::npos ? std::string_view() : spec.substr(0, split + 1);
  const std::string_view pattern =
      split == std::string_view::npos ? spec : spec.substr(split + 1);
  *pcFileNames = 0;
  // A pattern that ends in "\" names no entry.
  if (pattern.empty()) return ERROR_NO_MORE_FILES;

  // Only the outermost enumeration of a walk may begin with fresh knowledge of the tree.
  if (OpenEnumerationCount() == 0) BeginTreeWalk();
  auto enumeration = std::make_unique<Enumeration>();
  enumeration->listing = ListingOf(HostPathOf(directory));
  if (!enumeration->listing) return ERROR_PATH_NOT_FOUND;
  enumeration->pattern.assign(pattern);
  enumeration->attributes = flAttribute;
  auto* record = static_cast<FILEFINDBUF3*>(pfindbuf);
  if (!DeliverNext(enumeration.get(), record)) return ERROR_NO_MORE_FILES;
  *pcFileNames = 1;
  *phdir = Store(std::move(enumeration));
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
  return NO_ERROR;
}
