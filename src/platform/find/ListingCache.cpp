#include "ListingCache.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "FileSystemTrust.h"
#include "FindTesting.h"
#include "HostPath.h"
#include "UniqueFd.h"
#include "WatchTable.h"

namespace {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& info) { return Identity{info.st_dev, info.st_ino}; }
Identity IdentityOf(const DirectoryListing& listing) { return Identity{listing.device, listing.inode}; }

// What the cache knows of one directory. A walk goes down the tree entry by entry, so the
// record of a subdirectory is found from its parent's without a look-up by path.
struct CachedListing : DirectoryListing {
  CachedListing* parent = nullptr;  // null for a directory asked for by its path
  // The directory's name in its parent's listing; for one asked for by its path, that path.
  std::string name;
  // The subdirectories asked for through this listing's entries, in the order of their names.
  std::vector<std::unique_ptr<CachedListing>> children;
  std::uint64_t walk = 0;       // the walk that read the listing or found it current
  std::uint32_t nextChild = 0;  // where the last look-up of a child ended, plus one
  int watch = -1;
  bool current = false;       // read, and no change seen since
  // On a file system whose changes its watches see; until its first read, as its parent is.
  bool watchable = true;
  bool recentAtRead = false;  // changed so shortly before the read that its change time cannot tell
  bool checkIdentity = false;  // the mount table changed since the read
  bool refused = false;        // the same directory as one above it on its path
};

// A directory asked for by its path, with what is known of the path itself.
struct Root {
  std::unique_ptr<CachedListing> record;
  Identity seen;               // what the path led to when it was last looked at
  std::uint64_t seenInWalk = 0;
  std::vector<Identity> above;  // the directories the path passes through, for the cycle check
  std::uint64_t aboveInWalk = 0;
  std::uint64_t version = 0;
  bool provable = false;  // the last walk could show every listing of the tree current
  // While provable: the listings that no watch follows, to be checked by their change time
  // before the tree is said to be unchanged.
  std::vector<CachedListing*> unwatched;
};

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using RootMap = std::unordered_map<std::string, Root, TransparentHash, std::equal_to<>>;

// Everything the cache knows between walks: the trees and their listings, the watches, the
// mount table, and the walk under way.
struct CacheState {
  RootMap roots;
  std::uint64_t versionCounter = 0;

  WatchTable<CachedListing> watchedRecords;
  UniqueFd watchFd;
  bool watchesUnavailable = false;  // inotify could not be started
  std::size_t watchBudget = 0;      // 0 until read
  // A watch refused for want of watches is not asked for again in the same round: a walk, or
  // the check of a tree's unwatched listings that stands in for one.
  std::uint64_t round = 0;
  std::uint64_t watchRefusedInRound = 0;
  bool byChangeTimeOnly = false;    // for tests
  // A listing read less than this long after its directory's change time may hide a later
  // change in the same clock tick of the file system: it is read again at the next walk.
  std::int64_t changeTimeTrustNs = 2'000'000'000;

  UniqueFd mountTableFd;

  std::uint64_t walkNumber = 0;
  bool walkOpen = false;
  timespec walkBegan{};
  Root* walkRoot = nullptr;  // the tree this walk is in, once it asked for its root
  bool walkProvable = true;

  std::string hostPath;  // room used again for every host path the cache makes
};
CacheState cache;

template <typename Visit>
void ForEachRecord(CachedListing* record, const Visit& visit) {
  visit(record);
  for (const auto& child : record->children) ForEachRecord(child.get(), visit);
}

template <typename Visit>
void ForEachRecord(const Visit& visit) {
  for (auto& [path, root] : cache.roots) ForEachRecord(root.record.get(), visit);
}

Root* RootOf(const CachedListing* record) {
  while (record->parent != nullptr) record = record->parent;
  const auto root = cache.roots.find(record->name);
  return root != cache.roots.end() ? &root->second : nullptr;
}

// Anything in the tree may differ from what its last walk saw.
void Unsettle(Root* root) {
  if (root == nullptr) return;
  root->provable = false;
  root->unwatched.clear();
  root->version = ++cache.versionCounter;
}

void UnsettleAll() {
  for (auto& [path, root] : cache.roots) Unsettle(&root);
}

void MarkStale(CachedListing* record) {
  record->current = false;
  Unsettle(RootOf(record));
}

// The watch budget is shared with every program of the user: the daemon takes at most half.
std::size_t WatchBudget() {
  if (cache.watchBudget == 0) {
    long limit = 8192;  // the kernel's own default
    if (FILE* file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
      if (std::fscanf(file, "%ld", &limit) != 1) limit = 8192;
      std::fclose(file);
    }
    cache.watchBudget = limit > 2 ? static_cast<std::size_t>(limit / 2) : 1;
  }
  return cache.watchBudget;
}

bool WatchesPossible() {
  if (cache.watchesUnavailable || cache.byChangeTimeOnly) return false;
  if (!cache.watchFd.Valid()) cache.watchFd.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  cache.watchesUnavailable = !cache.watchFd.Valid();
  return !cache.watchesUnavailable;
}

// Gives up the record's watch, and the kernel's watch with it when no other record shares it.
void Unwatch(CachedListing* record) {
  if (record->watch < 0) return;
  if (cache.watchedRecords.Remove(record->watch, record)) inotify_rm_watch(cache.watchFd.Get(), record->watch);
  record->watch = -1;
}

// Watches the directory at the host path, before it is opened and read: any change from now on is
// reported, and so is the directory's replacement by another before the open. False when it is
// not watched (no budget left, or refused by the kernel).
bool WatchDirectory(CachedListing* record) {
  if (!record->watchable || !WatchesPossible()) {
    Unwatch(record);
    return false;
  }
  const bool budgetSpent = cache.watchedRecords.Watches() >= WatchBudget();
  if (record->watch < 0 && (budgetSpent || cache.watchRefusedInRound == cache.round)) return false;
  const char* path = cache.hostPath.empty() ? "." : cache.hostPath.c_str();
  const int watch = inotify_add_watch(cache.watchFd.Get(), path, kDirectoryWatchEvents);
  if (watch < 0) {
    // A refusal for want of watches is tried again at a later walk, when some may have freed.
    if (errno == ENOSPC) cache.watchRefusedInRound = cache.round;
    Unwatch(record);
    return false;
  }
  if (watch != record->watch) {
    Unwatch(record);
    record->watch = watch;
    cache.watchedRecords.Add(watch, record);
  }
  return true;
}

// Removes a record and everything below it from the cache.
void Forget(CachedListing* record) {
  ForEachRecord(record, [](CachedListing* gone) { Unwatch(gone); });
  CachedListing* parent = record->parent;
  if (parent == nullptr) return;  // a root's record goes with its root
  parent->nextChild = 0;
  auto& siblings = parent->children;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(), [record](const auto& child) { return child.get() == record; }));
}

// Forgets what is known below a root and of the root itself, keeping its (empty) record.
void Reset(Root* root) {
  CachedListing* record = root->record.get();
  while (!record->children.empty()) Forget(record->children.back().get());
  Unwatch(record);
  record->Clear();
  record->current = false;
  root->above.clear();
  root->aboveInWalk = 0;
  Unsettle(root);
}

void ReadWatchEvents() {
  if (!cache.watchFd.Valid()) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(cache.watchFd.Get(), buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: nothing that a watch vouched for can be trusted.
        ForEachRecord([](CachedListing* record) { record->current = false; });
        UnsettleAll();
        continue;
      }
      if (event->mask & IN_IGNORED) {
        // The directory is gone, or its file system unmounted: so is what was known of it.
        cache.watchedRecords.ForEach(event->wd, [](CachedListing* record) {
          record->watch = -1;
          MarkStale(record);
        });
        cache.watchedRecords.Drop(event->wd);
        continue;
      }
      cache.watchedRecords.ForEach(event->wd, MarkStale);
    }
  }
}

// A change of the mount table may put another file system on any folder of a tree, or take one
// away: every directory's path is looked at again at its next walk.
void ReadMountTableChange() {
  if (!cache.mountTableFd.Valid()) return;
  pollfd mounts{cache.mountTableFd.Get(), POLLPRI, 0};
  if (poll(&mounts, 1, 0) <= 0 || !(mounts.revents & (POLLPRI | POLLERR))) return;
  ForEachRecord([](CachedListing* record) { record->checkIdentity = true; });
  UnsettleAll();
}

void ReadChanges() {
  ReadWatchEvents();
  ReadMountTableChange();
}

// A time as nanoseconds since the epoch.
std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The directories the root's path passes through, looked up once a walk when the walk reads a
// directory and needs them.
const std::vector<Identity>& IdentitiesAbove(Root* root) {
  if (root->aboveInWalk != cache.walkNumber) {
    root->above.clear();
    const std::string_view path = root->record->name;
    std::string directory;
    for (std::size_t at = path.find('\\'); at != std::string_view::npos && at + 1 < path.size();
         at = path.find('\\', at + 1)) {
      HostPathInto(path.substr(0, at + 1), &directory);
      struct stat info;
      if (stat(directory.c_str(), &info) == 0) root->above.push_back(IdentityOf(info));
    }
    root->aboveInWalk = cache.walkNumber;
  }
  return root->above;
}

// Whether the directory is also one of the directories its path passes through (a link cycle).
bool RepeatsAnAncestor(const CachedListing& record) {
  const Identity identity = IdentityOf(record);
  const CachedListing* top = &record;
  for (; top->parent != nullptr; top = top->parent) {
    if (IdentityOf(*top->parent) == identity) return true;
  }
  Root* root = RootOf(top);
  if (root == nullptr) return false;
  const std::vector<Identity>& above = IdentitiesAbove(root);
  return std::find(above.begin(), above.end(), identity) != above.end();
}

// Whether a file system's changes reach its watches; the answer of the parent serves a
// directory on the same device.
bool OnWatchableFileSystem(const CachedListing& record, int fd) {
  if (record.parent != nullptr && record.parent->device == record.device) return record.parent->watchable;
  struct statfs info;
  return fstatfs(fd, &info) != 0 || WatchesSeeEveryChange(static_cast<long>(info.f_type));
}

// After a read: the records of subdirectories that the listing no longer has as directories
// go, unless this walk already took their listings.
void ForgetGoneChildren(CachedListing* record) {
  for (std::size_t i = record->children.size(); i-- > 0;) {
    CachedListing* child = record->children[i].get();
    const ListingEntry* entry = record->Find(child->name);
    if (child->walk != cache.walkNumber && (entry == nullptr || !(entry->attributes & FILE_DIRECTORY))) Forget(child);
  }
}

// Reads the directory afresh: first its watch, then its identity, then its entries.
const DirectoryListing* Refresh(CachedListing* record) {
  MarkStale(record);
  record->checkIdentity = false;
  WatchDirectory(record);
  const UniqueFd fd(OpenDirectory(cache.hostPath.c_str()));
  struct stat self;
  if (!fd.Valid() || fstat(fd.Get(), &self) != 0) {
    Unwatch(record);
    record->Clear();
    return nullptr;
  }
  record->device = self.st_dev;
  record->inode = self.st_ino;
  record->changeTime = Nanoseconds(self.st_ctim);
  record->refused = RepeatsAnAncestor(*record);
  if (record->refused) {
    Unwatch(record);
    record->Clear();
    return nullptr;
  }
  record->watchable = OnWatchableFileSystem(*record, fd.Get());
  if (!record->watchable) Unwatch(record);
  const bool read = ReadDirectoryListing(fd.Get(), record);
  if (!read) {
    record->Clear();
    return nullptr;
  }
  record->recentAtRead = Nanoseconds(cache.walkBegan) - record->changeTime < cache.changeTimeTrustNs;
  record->current = true;
  record->walk = cache.walkNumber;
  if (!record->children.empty()) ForgetGoneChildren(record);
  return record;
}

// Whether the host path leads to the record's directory now; `info` gets what it leads to.
bool PathLeadsTo(const CachedListing& record, struct stat* info) {
  return stat(cache.hostPath.c_str(), info) == 0 && IdentityOf(*info) == IdentityOf(record);
}

// Whether an unwatched directory is as it was read, by its identity and change time; a watch
// is asked for first where the budget allows, so that from then on it is watched.
bool UnchangedByChangeTime(CachedListing* record) {
  if (record->recentAtRead) return false;
  const bool watched = WatchDirectory(record);
  struct stat info;
  const bool same = PathLeadsTo(*record, &info) && Nanoseconds(info.st_ctim) == record->changeTime;
  if (!same && watched) Unwatch(record);  // the read that follows watches it again
  return same;
}

// Whether the record's listing is current without reading the directory again.
bool IsCurrent(CachedListing* record, bool reachedByLink) {
  if (!record->current || record->hasLinks || record->refused) return false;
  if (record->watch < 0) return UnchangedByChangeTime(record);
  // A watch tells of changes to the directory it was set on; whether the path still leads
  // there is told by the path.
  if (!record->checkIdentity && !reachedByLink) return true;
  record->checkIdentity = false;
  struct stat info;
  return PathLeadsTo(*record, &info);
}

// Whether a walk that used this listing can be replayed while nothing changes: it holds no
// link. Its watch reports every change; without one, the check of its change time before a
// replay does (and refuses a listing read too soon after its change for that to tell).
bool Provable(const CachedListing& record) { return !record.hasLinks; }

// Whether every listing kept of the tree is current and provable; the unwatched ones are
// noted for the checks that stand in for a walk.
bool WholeTreeProvable(Root* root) {
  bool provable = true;
  root->unwatched.clear();
  ForEachRecord(root->record.get(), [root, &provable](CachedListing* record) {
    provable = provable && record->current && !record->refused && Provable(*record);
    if (provable && record->watch < 0) root->unwatched.push_back(record);
  });
  if (!provable) root->unwatched.clear();
  return provable;
}

// The system path of the record's directory, ending in "\", as the walk asked for it.
void SystemPathOf(const CachedListing& record, std::string* path) {
  if (record.parent == nullptr) {
    path->assign(record.name);
    return;
  }
  SystemPathOf(*record.parent, path);
  path->append(record.name);
  path->push_back('\\');
}

// Whether every listing of the tree that no watch follows is as it was read, by its identity
// and change time: what a walk would check of them. One that is not goes stale.
bool UnwatchedUnchanged(Root* root) {
  ++cache.round;
  std::string systemPath;
  const auto changed = std::find_if(root->unwatched.begin(), root->unwatched.end(), [&systemPath](CachedListing* record) {
    if (record->watch >= 0) return false;  // watched since: its events tell
    SystemPathOf(*record, &systemPath);
    HostPathInto(systemPath, &cache.hostPath);
    return !UnchangedByChangeTime(record);
  });
  if (changed == root->unwatched.end()) return true;
  MarkStale(*changed);  // which lets go of the list
  return false;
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
    child->watchable = parent->watchable;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
  }
  parent->nextChild = static_cast<std::uint32_t>(at + 1);
  return children[at].get();
}

// Whether the path still leads to the directory it led to last time; false when it leads
// nowhere.
bool RootPathUnchanged(Root* root) {
  struct stat info;
  if (stat(cache.hostPath.c_str(), &info) != 0) return false;
  const Identity now = IdentityOf(info);
  const bool same = now == root->seen;
  root->seen = now;
  return same;
}

// The root of a directory asked for by its path, made when first asked for, its path looked at
// once a walk: a path that leads elsewhere now (a link pointed elsewhere, a folder on the way
// replaced) starts the tree afresh.
Root* RootAtPath(std::string_view systemDirectory) {
  auto at = cache.roots.find(systemDirectory);
  if (at == cache.roots.end()) {
    if (!cache.mountTableFd.Valid()) cache.mountTableFd.Reset(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    Root root;
    root.record = std::make_unique<CachedListing>();
    root.record->name.assign(systemDirectory);
    root.version = ++cache.versionCounter;
    at = cache.roots.emplace(root.record->name, std::move(root)).first;
  }
  Root* root = &at->second;
  if (root->seenInWalk != cache.walkNumber) {
    root->seenInWalk = cache.walkNumber;
    if (!RootPathUnchanged(root)) Reset(root);
  }
  return root;
}

}  // namespace

void BeginTreeWalk() {
  ++cache.walkNumber;
  ++cache.round;
  cache.walkOpen = true;
  cache.walkRoot = nullptr;
  cache.walkProvable = true;
  clock_gettime(CLOCK_REALTIME, &cache.walkBegan);
  ReadChanges();
}

void EndTreeWalk() {
  cache.walkOpen = false;
  // A walk may have read only part of the tree (the root's own matches are a walk of their
  // own): the whole tree decides.
  if (cache.walkRoot != nullptr && cache.walkProvable && !cache.walkRoot->provable && WholeTreeProvable(cache.walkRoot)) {
    cache.walkRoot->provable = true;
    cache.walkRoot->version = ++cache.versionCounter;
  }
  cache.walkRoot = nullptr;
}

const DirectoryListing* ListingOf(std::string_view systemDirectory, const DirectoryListing* parent,
                                  const ListingEntry* entryInParent) {
  CachedListing* record;
  bool reachedByLink = false;
  if (parent != nullptr) {
    // A file has nothing below it: no need to ask.
    if (!(entryInParent->attributes & FILE_DIRECTORY)) return nullptr;
    // Every listing handed out is a record of this cache, which changes it only itself.
    auto* parentRecord = const_cast<CachedListing*>(static_cast<const CachedListing*>(parent));
    record = ChildOf(parentRecord, parent->NameOf(*entryInParent));
    reachedByLink = (entryInParent->attributes & kEntryIsLink) != 0;
  } else {
    HostPathInto(systemDirectory, &cache.hostPath);
    Root* root = RootAtPath(systemDirectory);
    // A walk that asks for two trees by their paths cannot be told apart from two walks.
    if (cache.walkRoot != nullptr && cache.walkRoot != root) cache.walkProvable = false;
    cache.walkRoot = root;
    record = root->record.get();
  }
  // Asked again in the same walk: found as before.
  if (record->walk == cache.walkNumber && record->current) return record->refused ? nullptr : record;
  if (parent != nullptr) HostPathInto(systemDirectory, &cache.hostPath);
  const DirectoryListing* listing = record;
  if (IsCurrent(record, reachedByLink)) {
    record->walk = cache.walkNumber;
  } else {
    listing = Refresh(record);
  }
  if (listing == nullptr || !Provable(*record)) cache.walkProvable = false;
  return listing;
}

std::uint64_t TreeVersion(std::string_view systemDirectory, std::uint64_t kept) {
  if (cache.walkOpen) return 0;
  ReadChanges();
  const auto at = cache.roots.find(systemDirectory);
  if (at == cache.roots.end() || !at->second.provable) return 0;
  Root* root = &at->second;
  HostPathInto(systemDirectory, &cache.hostPath);
  if (!RootPathUnchanged(root)) {
    Reset(root);
    return 0;
  }
  // Results kept under another number cannot be replayed, whatever the folders show.
  if (root->version == kept && !UnwatchedUnchanged(root)) return 0;
  return root->version;
}

void ReleaseListings() {
  RootMap().swap(cache.roots);
  cache.watchedRecords.Clear();
  cache.watchFd.Reset();
  cache.watchesUnavailable = false;
  cache.watchRefusedInRound = 0;
  cache.mountTableFd.Reset();
  std::string().swap(cache.hostPath);
}

void CheckListingsByChangeTime(bool on) {
  ReleaseListings();
  cache.byChangeTimeOnly = on;
}

void SetWatchBudget(std::size_t watches) {
  ReleaseListings();
  cache.watchBudget = watches;
}

void SetChangeTimeTrust(long long nanoseconds) { cache.changeTimeTrustNs = nanoseconds; }

std::size_t WatchesHeld() { return cache.watchedRecords.Watches(); }
