// Listings read afresh for every enumeration.
#include "ListingSource.h"

#include <sys/stat.h>

namespace {

// Whether the directory (device, inode) is also one of the directories that the path passes
// through on its way to it.
bool RepeatsAnAncestor(const std::string& hostPath, dev_t device, ino_t inode) {
  std::string prefix;
  std::size_t at = 0;
  while (at < hostPath.size()) {
    std::size_t slash = hostPath.find('/', at);
    if (slash == std::string::npos) break;
    prefix.assign(hostPath, 0, slash == 0 ? 1 : slash);
    at = slash + 1;
    if (at >= hostPath.size()) break;  // the directory itself
    struct stat info {};
    if (stat(prefix.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) {
      return true;
    }
  }
  return false;
}

}  // namespace

void BeginTreeWalk() {}

std::shared_ptr<const DirectoryListing> ListingOf(const std::string& hostPath) {
  auto listing = std::make_shared<DirectoryListing>();
  if (!ReadDirectoryListing(hostPath, listing.get())) return nullptr;
  if (RepeatsAnAncestor(hostPath, listing->device, listing->inode)) return nullptr;
  return listing;
}

void ReleaseListings() {}
