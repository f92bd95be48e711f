// Which records each inotify watch descriptor vouches for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/inotify.h>
#include <unordered_map>
#include <vector>

// What a directory's watch reports: entries that come, go or move, and the directory itself
// going away. No event that a directory's files can cause (IN_ATTRIB, IN_MODIFY, ...): with one
// of them the kernel marks every cached entry of the directory when the watch is set, which
// makes the watch cost half a plain read of the directory again. A folder's permissions
// therefore change unseen; what a changed permission changes, which matches a walk can reach,
// the search checks itself (DosQueryDirReadable).
inline constexpr std::uint32_t kDirectoryWatchEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Descriptors are small numbers handed out in order, so the first record of each sits in a
// vector indexed by it; a further record of the same directory (reached by another path,
// through a link) goes to a map.
template <typename Record>
class WatchTable {
 public:
  void Add(int watch, Record* record) {
    const auto at = static_cast<std::size_t>(watch);
    if (at >= first_.size()) first_.resize(at + 1, nullptr);
    if (first_[at] == nullptr && more_.count(watch) == 0) {
      ++watches_;
      first_[at] = record;
      return;
    }
    more_.emplace(watch, record);
  }
  // Returns true when no record is left for the watch.
  bool Remove(int watch, const Record* record) {
    const auto at = static_cast<std::size_t>(watch);
    if (at < first_.size() && first_[at] == record) {
      first_[at] = nullptr;
    } else {
      const auto [begin, end] = more_.equal_range(watch);
      for (auto it = begin; it != end; ++it) {
        if (it->second == record) {
          more_.erase(it);
          break;
        }
      }
    }
    const bool none = (at >= first_.size() || first_[at] == nullptr) && more_.count(watch) == 0;
    if (none) --watches_;
    return none;
  }
  // Forgets every record of a watch the kernel removed.
  void Drop(int watch) {
    const auto at = static_cast<std::size_t>(watch);
    const bool had = (at < first_.size() && first_[at] != nullptr) || more_.count(watch) != 0;
    if (at < first_.size()) first_[at] = nullptr;
    more_.erase(watch);
    if (had) --watches_;
  }
  template <typename Visit>
  void ForEach(int watch, Visit visit) const {
    const auto at = static_cast<std::size_t>(watch);
    if (at < first_.size() && first_[at] != nullptr) visit(first_[at]);
    const auto [begin, end] = more_.equal_range(watch);
    for (auto it = begin; it != end; ++it) visit(it->second);
  }
  // How many kernel watches the records hold.
  std::size_t Watches() const { return watches_; }
  void Clear() {
    std::vector<Record*>().swap(first_);
    std::unordered_multimap<int, Record*>().swap(more_);
    watches_ = 0;
  }

 private:
  std::vector<Record*> first_;
  std::unordered_multimap<int, Record*> more_;
  std::size_t watches_ = 0;
};
