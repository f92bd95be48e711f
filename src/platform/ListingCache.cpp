#include "ListingSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <memory>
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

// What the cache knows of one directory: its listing, how it learns of changes, and the
// directories asked for through the listing's entries. A walk goes down the tree entry by
// entry, so the record of a subdirectory is found from its parent's without a look-up by path.
struct CachedListing : DirectoryListing {
  CachedListing* parent = nullptr;  // null for a directory asked for by its path
  // The directory's name in its parent's listing; for one asked for by its path, that path.
  std::string name;
  // The subdirectories asked for through this listing's entries, in the order of their names.
  std::vector<std::unique_ptr<CachedListing>> children;
  std::size_t nextChild = 0;  // where the last look-up of a child ended, plus one
  std::size_t nextEntry = 0;  // the same for an entry looked up by name
  // Without a watch: the directory's change time when it was read, or, when it was read without
  // it, the time the walk that read it began.
  timespec changeTime{};
  // The walk that read the listing or found it up to date. A listing that holds links can only
  // be found up to date in the walk that read it: a link's target may change without the
  // directory changing.
  std::uint64_t checkedInWalk = 0;
  std::uint32_t read = 0;  // how often the directory was read
  int watch = -1;
  bool listed = false;   // the listing holds what the last read found
  bool fresh = false;    // read, and no change seen since
  bool refused = false;  // the same directory as one above it on its path
  bool checkByTime = false;
  // The change time was so recent that a later change in the same clock tick could hide
  // behind it.
  bool changedRecently = false;
  bool changeTimeUnread = false;  // read without its change time
  // The inode is the low bits from the directory's entry in its parent's listing, the device the
  // parent's: enough to tell that the directory was replaced, and to find the directories it may
  // be the same as.
  bool identityFromEntry = false;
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
using RootMap = std::unordered_map<std::string, std::unique_ptr<CachedListing>, TransparentHash, std::equal_to<>>;

constexpr time_t kRecentChangeSeconds = 2;

// The directories asked for by their system paths (ending in "\"), with everything below them
// that was asked for through their entries.
RootMap roots;

// The records of the directories each watch descriptor watches. Descriptors are small numbers
// handed out in order, so the first record of each sits in a vector indexed by it; a further
// record of the same directory (reached by another path, through a link) goes to a map.
class WatchTable {
 public:
  void Add(int watch, CachedListing* record) {
    const auto at = static_cast<std::size_t>(watch);
    if (at >= first_.size()) first_.resize(at + 1, nullptr);
    if (first_[at] == record) return;
    if (first_[at] == nullptr) {
      first_[at] = record;
      return;
    }
    const auto [begin, end] = more_.equal_range(watch);
    for (auto it = begin; it != end; ++it) {
      if (it->second == record) return;
    }
    more_.emplace(watch, record);
  }
  void Remove(int watch, const CachedListing* record) {
    const auto at = static_cast<std::size_t>(watch);
    if (at < first_.size() && first_[at] == record) first_[at] = nullptr;
    const auto [begin, end] = more_.equal_range(watch);
    for (auto it = begin; it != end; ++it) {
      if (it->second == record) {
        more_.erase(it);
        return;
      }
    }
  }
  // One record of the watch, or null.
  CachedListing* AnyOf(int watch) const {
    const auto at = static_cast<std::size_t>(watch);
    if (at < first_.size() && first_[at] != nullptr) return first_[at];
    const auto more = more_.find(watch);
    return more != more_.end() ? more->second : nullptr;
  }
  template <typename Visit>
  void ForEach(int watch, Visit visit) const {
    const auto at = static_cast<std::size_t>(watch);
    if (at < first_.size() && first_[at] != nullptr) visit(first_[at]);
    const auto [begin, end] = more_.equal_range(watch);
    for (auto it = begin; it != end; ++it) visit(it->second);
  }
  void Clear() {
    std::vector<CachedListing*>().swap(first_);
    std::unordered_multimap<int, CachedListing*>().swap(more_);
  }

 private:
  std::vector<CachedListing*> first_;
  std::unordered_multimap<int, CachedListing*> more_;
};

WatchTable watchedRecords;

// The directories that this walk read last, each inside the one before, kept open while the
// walk is inside them: a directory read inside one of them is opened relative to it, which
// spares the kernel the look-up of its whole path.
class OpenDirectoryChain {
 public:
  // Opens the directory of a record at its system path, relative to the deepest kept
  // directory above it.
  int Open(const CachedListing& record, std::string_view systemDirectory) {
    while (length_ > 0 && !IsAbove(*kept_[length_ - 1].record, record)) close(kept_[--length_].fd);
    const std::size_t from = length_ > 0 ? kept_[length_ - 1].pathLength : 0;
    HostPathInto(systemDirectory.substr(from), &relative_);
    return OpenDirectory(length_ > 0 ? kept_[length_ - 1].fd : AT_FDCWD, relative_.c_str());
  }
  // Keeps an open directory that was just read, or closes it when there is no room.
  void Keep(const CachedListing* record, std::size_t pathLength, int fd) {
    if (length_ == kMaxKept) {
      close(fd);
      return;
    }
    kept_[length_++] = Kept{record, pathLength, fd};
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
    const CachedListing* record;
    std::size_t pathLength;  // of its system path
    int fd;
  };
  static bool IsAbove(const CachedListing& outer, const CachedListing& inner) {
    for (const CachedListing* at = inner.parent; at != nullptr; at = at->parent) {
      if (at == &outer) return true;
    }
    return false;
  }
  // A path of 255 bytes has fewer than 128 levels.
  static constexpr std::size_t kMaxKept = 128;
  Kept kept_[kMaxKept] = {};
  std::size_t length_ = 0;
  std::string relative_;
};

OpenDirectoryChain openDirectories;
// The identities of the directories that the path of the root last asked about passes
// through, as found in the walk of that number: a walk asks for them at every directory it reads.
const CachedListing* rootAbove = nullptr;
std::uint64_t aboveInWalk = 0;
std::vector<Identity> identitiesAbove;
int watchFd = -1;
bool watchesFailed = false;
std::uint64_t walkNumber = 0;
// When the walk began; a directory read in it counts as changed recently by this time, which
// is before the read.
timespec walkBegan{};
bool watchesDisabled = false;
bool watcherStarted = false;  // the watching thread runs, until the listings are released
// While watches are asked for and not all answered: the watches that reported anything. Such a
// report may come before the answer that registers the watch.
std::vector<int> watchesWithEvents;

CachedListing* HolderOf(const DirectoryListing* listing) {
  // Every listing handed out is a record of this cache, which changes it only itself.
  return const_cast<CachedListing*>(static_cast<const CachedListing*>(listing));
}

template <typename Visit>
void ForEachRecord(CachedListing* record, const Visit& visit) {
  visit(record);
  for (const auto& child : record->children) ForEachRecord(child.get(), visit);
}

template <typename Visit>
void ForEachRecord(const Visit& visit) {
  for (auto& [path, record] : roots) ForEachRecord(record.get(), visit);
}

void Unwatch(CachedListing* record) {
  watchedRecords.Remove(record->watch, record);
  record->watch = -1;
}

// Removes a record and everything below it from the cache.
void Forget(CachedListing* record) {
  ForEachRecord(record, [](CachedListing* gone) {
    if (gone->watch >= 0) Unwatch(gone);
    if (WatchRequestsOutstanding()) CancelWatchRequests(gone);
  });
  if (record->parent == nullptr) {
    roots.erase(roots.find(record->name));
    return;
  }
  CachedListing* parent = record->parent;
  parent->nextChild = 0;
  auto& siblings = parent->children;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(), [record](const auto& child) { return child.get() == record; }));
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
        ForEachRecord([](CachedListing* record) { record->fresh = false; });
        continue;
      }
      if (event->mask & IN_IGNORED) {
        // The directory is gone (or its watch was removed): so is what was known of it.
        while (CachedListing* gone = watchedRecords.AnyOf(event->wd)) Forget(gone);
        continue;
      }
      watchedRecords.ForEach(event->wd, [](CachedListing* record) { record->fresh = false; });
    }
  }
}

// Whether the listing can be used without asking the file system again in this walk.
bool IsCurrent(const CachedListing& record) {
  return record.fresh && record.listed && (!record.hasLinks || record.checkedInWalk == walkNumber);
}

bool WatchesPossible() {
  if (watchesFailed || watchesDisabled) return false;
  if (watchFd < 0) watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watchesFailed = watchFd < 0;
  return !watchesFailed;
}

void Register(int watch, CachedListing* record) {
  if (watch != record->watch && record->watch >= 0) Unwatch(record);
  record->watch = watch;
  // Two paths (through a link) may lead to the same directory, and so to the same watch.
  watchedRecords.Add(watch, record);
}

// Beyond the kernel's limit this and later directories are checked by their change time.
void NoteWatchFailure(int error) {
  if (error == ENOSPC) watchesFailed = true;
}

// Watches the directory the path leads to now; a path through a link may lead elsewhere than
// when it was watched before, and then the watch follows it.
void Watch(const std::string& hostPath, CachedListing* record) {
  if (!WatchesPossible()) return;
  const int watch = inotify_add_watch(watchFd, hostPath.empty() ? "." : hostPath.c_str(), kDirectoryWatchEvents);
  if (watch < 0) {
    NoteWatchFailure(errno);
    if (record->watch >= 0) Unwatch(record);
    return;
  }
  Register(watch, record);
  record->checkByTime = false;
}

// Whether a directory without a watch, seen now with this inode and change time, is still the
// one read and unchanged since.
bool SameAsRead(const CachedListing& record, ino_t inode, const timespec& changeTime) {
  if (InodeBits(inode) != InodeBits(record.inode)) return false;
  // Read without its change time: a change from two seconds before the walk that read it began
  // on may have come after the read.
  if (record.changeTimeUnread) return record.changeTime.tv_sec - changeTime.tv_sec >= kRecentChangeSeconds;
  return !record.changedRecently && changeTime.tv_sec == record.changeTime.tv_sec &&
         changeTime.tv_nsec == record.changeTime.tv_nsec;
}

// Called on the watching thread, between walks, for a watch set after its directory was read:
// from now on the watch tells of changes, and the listing is trusted when nothing changed
// between the read and the watch, and the watch has not reported anything yet.
void ApplyWatchAnswer(const WatchRequest& answer) {
  auto* record = static_cast<CachedListing*>(const_cast<void*>(answer.owner));
  if (answer.read != record->read) return;  // a later read asked again
  if (answer.watch < 0) {
    NoteWatchFailure(answer.error);
    return;
  }
  Register(answer.watch, record);
  const bool reported = std::binary_search(watchesWithEvents.begin(), watchesWithEvents.end(), answer.watch);
  if (answer.looked && SameAsRead(*record, answer.inode, answer.changeTime) && !reported) {
    record->checkByTime = false;
  } else {
    record->fresh = false;
  }
}

// The host path of a record's directory: the path it was first asked for by, and the names on
// the way down from there.
void HostPathOfRecord(const CachedListing& record, std::string* hostPath) {
  if (record.parent == nullptr) {
    HostPathInto(record.name, hostPath);
    return;
  }
  HostPathOfRecord(*record.parent, hostPath);
  hostPath->append(record.name);
  hostPath->push_back('/');
}

void DescribeWatched(const void* owner, std::string* hostPath) {
  HostPathOfRecord(*static_cast<const CachedListing*>(owner), hostPath);
}

// Whether the watch of a directory never watched can wait until after the walk: when there
// is a thread to set it.
bool WatchLater(const CachedListing& record) {
  if (record.watch >= 0 || !WatchesPossible()) return false;
  if (!watcherStarted) watcherStarted = StartWatching(watchFd, WatchClient{DescribeWatched, ApplyWatchAnswer});
  return watcherStarted;
}

Identity IdentityOf(std::string_view systemDirectory) {
  if (const auto root = roots.find(systemDirectory); root != roots.end() && root->second->listed) {
    return Identity{root->second->device, root->second->inode};
  }
  Identity identity;
  struct stat info {};
  if (stat(HostPathOf(systemDirectory).c_str(), &info) == 0) identity = Identity{info.st_dev, info.st_ino};
  return identity;
}

const std::vector<Identity>& IdentitiesAbove(const CachedListing& root) {
  if (rootAbove != &root || aboveInWalk != walkNumber) {
    identitiesAbove.clear();
    const std::string_view path = root.name;
    for (std::size_t at = path.find('\\'); at != std::string_view::npos && at + 1 < path.size();
         at = path.find('\\', at + 1)) {
      identitiesAbove.push_back(IdentityOf(path.substr(0, at + 1)));
    }
    rootAbove = &root;
    aboveInWalk = walkNumber;
  }
  return identitiesAbove;
}

// The identity of a listed directory; one known by its entry only is looked up now.
Identity ExactIdentityOf(CachedListing* record) {
  if (record->identityFromEntry) {
    std::string hostPath;
    HostPathOfRecord(*record, &hostPath);
    struct stat info;
    if (stat(hostPath.empty() ? "." : hostPath.c_str(), &info) == 0) {
      record->device = info.st_dev;
      record->inode = info.st_ino;
    }
    record->identityFromEntry = false;
  }
  return Identity{record->device, record->inode};
}

// Whether two directories may be the same by what is known of them: their devices and the low
// bits of their inodes.
bool MayBeSame(const Identity& one, const Identity& other) {
  return one.device == other.device && InodeBits(one.inode) == InodeBits(other.inode);
}

// Whether the directory is also one of the directories its path passes through on the way. What
// the entries tell only points to a repeat; the directories' own identities decide. Below a
// mount point an identity from an entry may hide a repeat; the next level down finds it.
bool RepeatsAnAncestor(CachedListing* record) {
  const Identity known{record->device, record->inode};
  // The records above it were listed in this walk, on the way down.
  CachedListing* top = record;
  for (; top->parent != nullptr; top = top->parent) {
    CachedListing* above = top->parent;
    if (MayBeSame(Identity{above->device, above->inode}, known) && ExactIdentityOf(above) == ExactIdentityOf(record)) {
      return true;
    }
  }
  // Above the directory first asked for by its path: the directories that path passes through.
  const std::vector<Identity>& above = IdentitiesAbove(*top);
  return std::any_of(above.begin(), above.end(), [&](const Identity& identity) {
    return MayBeSame(identity, known) && identity == ExactIdentityOf(record);
  });
}

// Whether a listing kept without a watch may be out of date.
bool ChangedSinceRead(const CachedListing& record, const std::string& hostPath) {
  if (record.changedRecently) return true;
  struct stat info;
  return stat(hostPath.c_str(), &info) != 0 || !SameAsRead(record, info.st_ino, info.st_ctim);
}

// Until it is watched, a listing is checked by the directory's change time as read, or, for one
// read without it (null), by the time the walk began.
void NoteChangeTime(const timespec* changeTime, CachedListing* record) {
  record->checkByTime = true;
  record->changeTimeUnread = changeTime == nullptr;
  record->changeTime = changeTime != nullptr ? *changeTime : walkBegan;
  record->changedRecently = changeTime != nullptr && walkBegan.tv_sec - changeTime->tv_sec < kRecentChangeSeconds;
}

// After a read: the records of subdirectories that the listing no longer has as directories
// go, unless this walk already took their listings.
void ForgetGoneChildren(CachedListing* record) {
  for (std::size_t i = record->children.size(); i-- > 0;) {
    CachedListing* child = record->children[i].get();
    const ListingEntry* entry = record->Find(child->name);
    if (child->checkedInWalk != walkNumber && (entry == nullptr || !(entry->attributes & FILE_DIRECTORY))) Forget(child);
  }
}

// Reads the directory afresh. A directory watched before is watched again first, so that no
// change slips in between; one never watched is watched after the walk, by the watching thread,
// and checked by its change time until then. `entry` is the directory's entry in its parent's
// listing, when the walk came by it.
const DirectoryListing* Refresh(CachedListing* record, std::string_view systemDirectory, const ListingEntry* entry) {
  const bool watchLater = WatchLater(*record);
  if (!watchLater) Watch(HostPathOf(systemDirectory), record);
  // No enumeration reads the old listing: a listing is read at most once in a walk, when it is
  // first asked for, and a walk ends only once every enumeration has.
  record->listed = false;
  record->fresh = false;
  // A directory entered by its entry, to be watched after the walk, is known well enough by the
  // entry, and the watching thread looks at its change time once it is watched: the system
  // call that would tell them now is spared.
  const CachedListing* parent = record->parent;
  const bool knownByEntry = watchLater && entry != nullptr && parent != nullptr;
  timespec changeTime{};
  const int fd = openDirectories.Open(*record, systemDirectory);
  if (fd < 0 || !ReadDirectoryListing(fd, record, knownByEntry ? nullptr : &changeTime)) {
    if (fd >= 0) close(fd);
    record->Clear();
    return nullptr;
  }
  record->identityFromEntry = knownByEntry;
  if (knownByEntry) {
    record->device = parent->device;
    record->inode = entry->inodeBits;
  }
  record->refused = RepeatsAnAncestor(record);
  if (record->refused) {
    close(fd);
  } else {
    openDirectories.Keep(record, systemDirectory.size(), fd);
  }
  record->listed = true;
  record->fresh = true;
  record->checkedInWalk = walkNumber;
  ++record->read;
  if (record->watch < 0) NoteChangeTime(knownByEntry ? nullptr : &changeTime, record);
  if (watchLater) RequestWatch(WatchRequest{record, record->read});
  if (!record->children.empty()) ForgetGoneChildren(record);
  return record->refused ? nullptr : record;
}

// The record of a subdirectory, made when it is first asked for. A walk asks for them in the
// order of their names: in a first walk each new record goes at the end, in a later one the
// record after the last one found is usually the one asked for.
CachedListing* ChildOf(CachedListing* parent, std::string_view name) {
  auto& children = parent->children;
  const std::size_t hint = parent->nextChild;
  std::size_t at;
  if (hint < children.size() && children[hint]->name == name) {
    at = hint;
  } else if (children.empty() || children.back()->name < name) {
    at = children.size();
  } else {
    at = static_cast<std::size_t>(std::lower_bound(children.begin(), children.end(), name,
                                                   [](const auto& child, std::string_view wanted) { return child->name < wanted; }) -
                                  children.begin());
  }
  if (at == children.size() || children[at]->name != name) {
    // Room for every subdirectory the listing has, as a first walk will ask for all of them.
    if (children.empty()) {
      children.reserve(static_cast<std::size_t>(std::count_if(
          parent->View().entries, parent->View().entries + parent->Size(),
          [](const ListingEntry& entry) { return (entry.attributes & FILE_DIRECTORY) != 0; })));
    }
    auto child = std::make_unique<CachedListing>();
    child->parent = parent;
    child->name.assign(name);
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
  }
  parent->nextChild = at + 1;
  return children[at].get();
}

// The record of a directory asked for by its path. When the parent's listing is current in
// this walk, `entry` gets the directory's entry there, and a name the parent does not have as a
// directory has no record: `none` is set.
CachedListing* RecordAtPath(std::string_view systemDirectory, const ListingEntry** entry, bool* none) {
  *entry = nullptr;
  *none = false;
  CachedListing* parent = nullptr;
  std::string_view name;
  if (systemDirectory.size() >= 2) {
    if (const void* separator = memrchr(systemDirectory.data(), '\\', systemDirectory.size() - 1)) {
      const auto parentEnd = static_cast<std::size_t>(static_cast<const char*>(separator) - systemDirectory.data());
      const auto root = roots.find(systemDirectory.substr(0, parentEnd + 1));
      if (root != roots.end() && IsCurrent(*root->second) && !root->second->refused) parent = root->second.get();
      name = systemDirectory.substr(parentEnd + 1, systemDirectory.size() - parentEnd - 2);
    }
  }
  if (parent != nullptr) {
    *entry = parent->Find(name, &parent->nextEntry);
    *none = *entry == nullptr || !((*entry)->attributes & FILE_DIRECTORY);
    if (*none) return nullptr;
  }
  if (const auto root = roots.find(systemDirectory); root != roots.end()) return root->second.get();
  if (parent != nullptr) return ChildOf(parent, name);
  auto record = std::make_unique<CachedListing>();
  record->name.assign(systemDirectory);
  return roots.emplace(record->name, std::move(record)).first->second.get();
}

}  // namespace

void BeginTreeWalk() {
  ++walkNumber;
  clock_gettime(CLOCK_REALTIME, &walkBegan);
  openDirectories.CloseAll();
  PauseWatching(true);
  if (!WatchRequestsOutstanding()) std::vector<int>().swap(watchesWithEvents);
  ReadChanges();
}

void EndTreeWalk() {
  openDirectories.CloseAll();
  // For the answers that the watching thread applies until the next walk.
  std::sort(watchesWithEvents.begin(), watchesWithEvents.end());
  watchesWithEvents.erase(std::unique(watchesWithEvents.begin(), watchesWithEvents.end()), watchesWithEvents.end());
  PauseWatching(false);
}

const DirectoryListing* ListingOf(std::string_view systemDirectory, const DirectoryListing* parent,
                                  const ListingEntry* entryInParent) {
  const ListingEntry* entry = entryInParent;
  CachedListing* record;
  if (parent != nullptr) {
    // A file has nothing below it: no need to ask.
    if (!(entry->attributes & FILE_DIRECTORY)) return nullptr;
    record = ChildOf(HolderOf(parent), parent->NameOf(*entry));
  } else {
    bool none = false;
    record = RecordAtPath(systemDirectory, &entry, &none);
    if (none) return nullptr;
  }
  // Asked again in the same walk: found as before.
  if (record->checkedInWalk != walkNumber || !IsCurrent(*record)) {
    bool upToDate = IsCurrent(*record);
    // The entry the parent lists must still be this directory (it may have been replaced).
    if (upToDate && entry != nullptr && entry->inodeBits != InodeBits(record->inode)) upToDate = false;
    if (upToDate && record->checkByTime) upToDate = !ChangedSinceRead(*record, HostPathOf(systemDirectory));
    if (!upToDate) return Refresh(record, systemDirectory, entry);
    record->checkedInWalk = walkNumber;
  }
  return record->refused ? nullptr : record;
}

void ReleaseListings() {
  StopWatching();
  watcherStarted = false;
  openDirectories.Release();
  std::vector<int>().swap(watchesWithEvents);
  RootMap().swap(roots);
  watchedRecords.Clear();
  rootAbove = nullptr;
  std::vector<Identity>().swap(identitiesAbove);
  if (watchFd >= 0) close(watchFd);
  watchFd = -1;
  watchesFailed = false;
}

void CheckListingsByChangeTime(bool on) {
  ReleaseListings();
  watchesDisabled = on;
}
