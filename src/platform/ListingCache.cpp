#include "ListingSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "HostPath.h"
#include "ListingWatcher.h"

namespace {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

struct CachedListing {
  const std::string* path = nullptr;  // the key of this listing in the map
  DirectoryListing listing;
  // Without a watch: the directory's change time when it was read.
  timespec changeTime{};
  // The walk that read the listing or found it up to date. A listing that holds links can only
  // be found up to date in the walk that read it: a link's target may change without the
  // directory changing.
  std::uint64_t checkedInWalk = 0;
  std::uint32_t read = 0;           // how often the directory was read
  int watch = -1;
  bool listed = false;   // the listing holds what the last read found
  bool fresh = false;    // read, and no change seen since
  bool refused = false;  // the same directory as one above it on its path
  bool checkByTime = false;
  // The change time was so recent that a later change in the same clock tick could hide
  // behind it.
  bool changedRecently = false;
};

// Paths in one tree share long beginnings: their ends and lengths tell them apart, and hashing
// only those keeps the look-up cheap for deep paths.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    constexpr std::size_t kTail = 32;
    const std::string_view tail = text.size() > kTail ? text.substr(text.size() - kTail) : text;
    return std::hash<std::string_view>{}(tail) ^ (text.size() * 0x9E3779B97F4A7C15ull);
  }
};
using ListingMap = std::unordered_map<std::string, CachedListing, TransparentHash, std::equal_to<>>;

constexpr time_t kRecentChangeSeconds = 2;

ListingMap listings;  // by system path of the directory, ending in "\"
// The paths of the directories each watch descriptor watches. Descriptors are small numbers
// handed out in order, so the first path of each sits in a vector indexed by it; a further
// path to the same directory (through a link) goes to a map.
class WatchTable {
 public:
  void Add(int watch, const std::string* path) {
    const auto at = static_cast<std::size_t>(watch);
    if (at >= first_.size()) first_.resize(at + 1, nullptr);
    if (first_[at] == path) return;
    if (first_[at] == nullptr) {
      first_[at] = path;
      return;
    }
    const auto [begin, end] = more_.equal_range(watch);
    for (auto it = begin; it != end; ++it) {
      if (it->second == path) return;
    }
    more_.emplace(watch, path);
  }
  void Remove(int watch, const std::string* path) {
    const auto at = static_cast<std::size_t>(watch);
    if (at < first_.size() && first_[at] == path) first_[at] = nullptr;
    const auto [begin, end] = more_.equal_range(watch);
    for (auto it = begin; it != end; ++it) {
      if (it->second == path) {
        more_.erase(it);
        return;
      }
    }
  }
  // The paths of a watch; `drop` also forgets the watch.
  std::vector<const std::string*> PathsOf(int watch, bool drop) {
    std::vector<const std::string*> paths;
    const auto at = static_cast<std::size_t>(watch);
    if (at < first_.size() && first_[at] != nullptr) paths.push_back(first_[at]);
    const auto [begin, end] = more_.equal_range(watch);
    for (auto it = begin; it != end; ++it) paths.push_back(it->second);
    if (drop) {
      if (at < first_.size()) first_[at] = nullptr;
      more_.erase(watch);
    }
    return paths;
  }
  void Clear() {
    std::vector<const std::string*>().swap(first_);
    std::unordered_multimap<int, const std::string*>().swap(more_);
  }

 private:
  std::vector<const std::string*> first_;
  std::unordered_multimap<int, const std::string*> more_;
};

WatchTable watchedPaths;

// The directories that this walk read last, each inside the one before, kept open while the
// walk is inside them: a directory read inside one of them is opened relative to it, which
// spares the kernel the look-up of its whole path.
class OpenDirectoryChain {
 public:
  // Opens the directory at a system path, relative to the deepest kept directory that holds it.
  int Open(const std::string& systemDirectory) {
    while (length_ > 0 && !Holds(*kept_[length_ - 1].path, systemDirectory)) close(kept_[--length_].fd);
    const std::string* outer = length_ > 0 ? kept_[length_ - 1].path : nullptr;
    const std::size_t from = outer != nullptr ? outer->size() : 0;
    HostPathInto(std::string_view(systemDirectory).substr(from), &relative_);
    return OpenDirectory(outer != nullptr ? kept_[length_ - 1].fd : AT_FDCWD, relative_.c_str());
  }
  // Keeps an open directory that was just read, or closes it when there is no room.
  void Keep(const std::string* systemDirectory, int fd, Identity identity) {
    if (length_ == kMaxKept) {
      close(fd);
      return;
    }
    kept_[length_++] = Kept{systemDirectory, fd, identity};
  }
  // The identity of a kept directory whose path is the first `length` bytes of the path last
  // opened, or null when none is kept.
  const Identity* KeptIdentity(std::size_t length) const {
    for (std::size_t i = 0; i < length_; ++i) {
      if (kept_[i].path->size() == length) return &kept_[i].identity;
    }
    return nullptr;
  }
  void CloseAll() {
    while (length_ > 0) close(kept_[--length_].fd);
  }
  void Release() {
    CloseAll();
    std::string().swap(relative_);
  }

 private:
  struct Kept {
    const std::string* path;  // the key of the directory's listing
    int fd;
    Identity identity;
  };
  static bool Holds(const std::string& outer, const std::string& inner) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
  }
  // A path of 255 bytes has fewer than 128 levels.
  static constexpr std::size_t kMaxKept = 128;
  Kept kept_[kMaxKept] = {};
  std::size_t length_ = 0;
  std::string relative_;
};

OpenDirectoryChain openDirectories;
std::unordered_map<std::string, Identity, TransparentHash, std::equal_to<>> ancestorIdentities;  // per walk
int watchFd = -1;
bool watchesFailed = false;
std::uint64_t walkNumber = 0;
bool watchesDisabled = false;
// While watches are asked for and not all answered: the watches that reported anything. Such a
// report may come before the answer that registers the watch.
std::vector<int> watchesWithEvents;

// The listing the last lookup found: the next lookup is usually for the same directory.
std::string lastPath;
CachedListing* lastListing = nullptr;
std::size_t lastHint = 0;

CachedListing* FindCached(std::string_view systemDirectory) {
  if (lastListing != nullptr && lastPath == systemDirectory) return lastListing;
  const auto at = listings.find(systemDirectory);
  if (at == listings.end()) return nullptr;
  lastPath.assign(systemDirectory);
  lastListing = &at->second;
  lastHint = 0;
  return lastListing;
}

void ForgetLast() {
  lastListing = nullptr;
  lastPath.clear();
}

void Forget(const std::string* systemDirectory) {
  ForgetLast();
  const auto at = listings.find(*systemDirectory);
  if (WatchRequestsOutstanding()) CancelWatchRequests(&at->second);
  listings.erase(at);
}

void ReadChanges() {
  if (watchFd < 0) return;
  const bool noteWatches = WatchRequestsOutstanding();
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(watchFd, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (noteWatches) watchesWithEvents.push_back(event->wd);
      if (event->mask & IN_Q_OVERFLOW) {
        for (auto& [path, cached] : listings) cached.fresh = false;
        continue;
      }
      if (event->mask & IN_IGNORED) {
        // The directory is gone (or its watch was removed): so is what was known of it.
        for (const std::string* path : watchedPaths.PathsOf(event->wd, true)) Forget(path);
        continue;
      }
      for (const std::string* path : watchedPaths.PathsOf(event->wd, false)) listings.find(*path)->second.fresh = false;
    }
  }
}

// Whether the listing can be used without asking the file system again in this walk.
bool IsCurrent(const CachedListing& cached) {
  return cached.fresh && cached.listed && (!cached.listing.hasLinks || cached.checkedInWalk == walkNumber);
}

void Unwatch(CachedListing* cached) {
  watchedPaths.Remove(cached->watch, cached->path);
  cached->watch = -1;
}

bool WatchesPossible() {
  if (watchesFailed || watchesDisabled) return false;
  if (watchFd < 0) watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watchesFailed = watchFd < 0;
  return !watchesFailed;
}

void Register(int watch, CachedListing* cached) {
  if (watch != cached->watch && cached->watch >= 0) Unwatch(cached);
  cached->watch = watch;
  // Two paths (through a link) may lead to the same directory, and so to the same watch.
  watchedPaths.Add(watch, cached->path);
}

// Beyond the kernel's limit this and later directories are checked by their change time.
void NoteWatchFailure(int error) {
  if (error == ENOSPC) watchesFailed = true;
}

// Watches the directory the path leads to now; a path through a link may lead elsewhere than
// when it was watched before, and then the watch follows it.
void Watch(const std::string& hostPath, CachedListing* cached) {
  if (!WatchesPossible()) return;
  const int watch = inotify_add_watch(watchFd, hostPath.empty() ? "." : hostPath.c_str(), kDirectoryWatchEvents);
  if (watch < 0) {
    NoteWatchFailure(errno);
    if (cached->watch >= 0) Unwatch(cached);
    return;
  }
  Register(watch, cached);
  cached->checkByTime = false;
}

// Called on the watching thread, between walks, for a watch set after its directory was read:
// from now on the watch tells of changes, and the listing is trusted when nothing changed
// between the read and the watch, and the watch has not reported anything yet.
void ApplyWatchAnswer(const WatchRequest& answer) {
  auto* cached = static_cast<CachedListing*>(const_cast<void*>(answer.owner));
  if (answer.read != cached->read) return;  // a later read asked again
  if (answer.watch < 0) {
    NoteWatchFailure(answer.error);
    return;
  }
  Register(answer.watch, cached);
  const bool reported = std::binary_search(watchesWithEvents.begin(), watchesWithEvents.end(), answer.watch);
  if (answer.unchanged && !cached->changedRecently && !reported) {
    cached->checkByTime = false;
  } else {
    cached->fresh = false;
  }
}

void DescribeWatched(const void* owner, std::string* hostPath, ino_t* inode, timespec* changeTime) {
  const auto* cached = static_cast<const CachedListing*>(owner);
  HostPathInto(*cached->path, hostPath);
  *inode = cached->listing.inode;
  *changeTime = cached->changeTime;
}

// Whether the watch of a directory never watched can wait until after the walk: when there
// is a thread to set it.
bool WatchLater(const CachedListing& cached) {
  return cached.watch < 0 && WatchesPossible() && StartWatching(watchFd, WatchClient{DescribeWatched, ApplyWatchAnswer});
}

Identity IdentityOf(std::string_view systemDirectory) {
  // The few directories above a walk's own are asked for again and again.
  const auto known = ancestorIdentities.find(systemDirectory);
  if (known != ancestorIdentities.end()) return known->second;
  // A direct look-up: the ancestors are not worth remembering as the last listing used.
  if (const auto cached = listings.find(systemDirectory); cached != listings.end() && cached->second.listed) {
    return Identity{cached->second.listing.device, cached->second.listing.inode};
  }
  Identity identity;
  struct stat info {};
  if (stat(HostPathOf(systemDirectory).c_str(), &info) == 0) identity = Identity{info.st_dev, info.st_ino};
  ancestorIdentities.emplace(std::string(systemDirectory), identity);
  return identity;
}

// Whether the directory is also one of the directories its path passes through on the way.
bool RepeatsAnAncestor(std::string_view systemDirectory, Identity identity) {
  for (std::size_t at = systemDirectory.find('\\'); at != std::string_view::npos && at + 1 < systemDirectory.size();
       at = systemDirectory.find('\\', at + 1)) {
    // The directories this walk read on the way down are kept open, with their identities.
    const Identity* kept = openDirectories.KeptIdentity(at + 1);
    if ((kept != nullptr ? *kept : IdentityOf(systemDirectory.substr(0, at + 1))) == identity) return true;
  }
  return false;
}

// Whether a listing kept without a watch may be out of date.
bool ChangedSinceRead(const CachedListing& cached, const std::string& hostPath) {
  if (cached.changedRecently) return true;
  struct stat info {};
  if (stat(hostPath.c_str(), &info) != 0) return true;
  return info.st_ino != cached.listing.inode || info.st_ctim.tv_sec != cached.changeTime.tv_sec ||
         info.st_ctim.tv_nsec != cached.changeTime.tv_nsec;
}

void NoteChangeTime(const timespec& changeTime, CachedListing* cached) {
  cached->checkByTime = true;
  cached->changeTime = changeTime;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  cached->changedRecently = now.tv_sec - changeTime.tv_sec < kRecentChangeSeconds;
}

// Reads the directory afresh. A directory watched before is watched again first, so that no
// change slips in between; one never watched is watched after the walk, by the watching thread,
// and checked by its change time until then.
const DirectoryListing* Refresh(CachedListing* cached) {
  const std::string& systemDirectory = *cached->path;
  const bool watchLater = WatchLater(*cached);
  if (!watchLater) Watch(HostPathOf(systemDirectory), cached);
  // No enumeration reads the old listing: a listing is read at most once in a walk, when it is
  // first asked for, and a walk ends only once every enumeration has.
  cached->listed = false;
  cached->fresh = false;
  timespec changeTime{};
  const int fd = openDirectories.Open(systemDirectory);
  if (fd < 0 || !ReadDirectoryListing(fd, &cached->listing, &changeTime)) {
    if (fd >= 0) close(fd);
    cached->listing.Clear();
    return nullptr;
  }
  const Identity identity{cached->listing.device, cached->listing.inode};
  cached->refused = RepeatsAnAncestor(systemDirectory, identity);
  if (cached->refused) {
    close(fd);
  } else {
    openDirectories.Keep(cached->path, fd, identity);
  }
  cached->listed = true;
  cached->fresh = true;
  cached->checkedInWalk = walkNumber;
  ++cached->read;
  if (cached->watch < 0) NoteChangeTime(changeTime, cached);
  if (watchLater) RequestWatch(WatchRequest{cached, cached->read});
  return cached->refused ? nullptr : &cached->listing;
}

// What the parent's listing says of the directory's own entry, when the parent is known; null
// entry with `known` set means the parent has no such entry.
const ListingEntry* EntryInParent(std::string_view systemDirectory, bool* known) {
  *known = false;
  if (systemDirectory.size() < 2) return nullptr;
  const void* separator = memrchr(systemDirectory.data(), '\\', systemDirectory.size() - 1);
  if (separator == nullptr) return nullptr;
  const auto parentEnd = static_cast<std::size_t>(static_cast<const char*>(separator) - systemDirectory.data());
  const CachedListing* parent = FindCached(systemDirectory.substr(0, parentEnd + 1));
  if (parent == nullptr || !IsCurrent(*parent) || parent->refused) return nullptr;
  *known = true;
  const std::string_view name = systemDirectory.substr(parentEnd + 1, systemDirectory.size() - parentEnd - 2);
  return parent->listing.Find(name, &lastHint);
}

}  // namespace

void BeginTreeWalk() {
  ++walkNumber;
  openDirectories.CloseAll();
  PauseWatching(true);
  if (!WatchRequestsOutstanding()) std::vector<int>().swap(watchesWithEvents);
  ReadChanges();
  ancestorIdentities.clear();
}

void EndTreeWalk() {
  openDirectories.CloseAll();
  // For the answers that the watching thread applies until the next walk.
  std::sort(watchesWithEvents.begin(), watchesWithEvents.end());
  watchesWithEvents.erase(std::unique(watchesWithEvents.begin(), watchesWithEvents.end()), watchesWithEvents.end());
  PauseWatching(false);
}

const DirectoryListing* ListingOf(std::string_view systemDirectory, const ListingEntry* entryInParent) {
  CachedListing* cached = FindCached(systemDirectory);
  // Asked again in the same walk, as for a directory's second enumeration: found as before.
  if (cached != nullptr && cached->checkedInWalk == walkNumber && IsCurrent(*cached)) {
    return cached->refused ? nullptr : &cached->listing;
  }
  bool parentKnown = entryInParent != nullptr;
  const ListingEntry* entry = parentKnown ? entryInParent : EntryInParent(systemDirectory, &parentKnown);
  // A file, or a name the parent does not have, has nothing below it: no need to ask.
  if (parentKnown && (entry == nullptr || !(entry->attributes & FILE_DIRECTORY))) return nullptr;
  const std::uint32_t expectedInode = entry != nullptr ? entry->inodeBits : 0;

  if (cached == nullptr) {
    // Elements of the map stay where they are as others are added.
    auto inserted = listings.emplace(std::string(systemDirectory), CachedListing{});
    cached = &inserted.first->second;
    cached->path = &inserted.first->first;
  }
  bool upToDate = IsCurrent(*cached);
  // The entry the parent lists must still be this directory (it may have been replaced).
  if (upToDate && entry != nullptr && expectedInode != InodeBits(cached->listing.inode)) upToDate = false;
  if (upToDate && cached->checkByTime) upToDate = !ChangedSinceRead(*cached, HostPathOf(systemDirectory));
  if (!upToDate) return Refresh(cached);
  cached->checkedInWalk = walkNumber;
  return cached->refused ? nullptr : &cached->listing;
}

void ReleaseListings() {
  StopWatching();
  openDirectories.Release();
  std::vector<int>().swap(watchesWithEvents);
  ForgetLast();
  ListingMap().swap(listings);
  watchedPaths.Clear();
  decltype(ancestorIdentities)().swap(ancestorIdentities);
  std::string().swap(lastPath);
  if (watchFd >= 0) close(watchFd);
  watchFd = -1;
  watchesFailed = false;
}

void CheckListingsByChangeTime(bool on) {
  ReleaseListings();
  watchesDisabled = on;
}
