// Where enumerations get their directory listings from: a cache that keeps every listing read
// between walks. A directory is watched (inotify) before it is read, so any change after the
// read marks its listing stale; directories that cannot be watched (beyond the daemon's share
// of the user's watches, or on a file system whose changes a watch does not see) are validated
// by their change time instead, at every walk and before a walk is replayed.
#pragma once

#include <cstdint>
#include <string_view>

#include "DirectoryListing.h"

// Called when an enumeration starts while no other is open: the start of a walk. Every change
// that was complete before it is seen by the walk.
void BeginTreeWalk();
// Called when the last open enumeration ends, or none opened.
void EndTreeWalk();

// The listing of the directory at a system path that ends in "\" (empty: the current
// directory), or null when it cannot be listed: it does not exist, is not a directory (which
// the parent's listing may already tell), or is the same directory as one above it on its own
// path (a link cycle). `parent` and `entryInParent`, when the caller knows them, are the listing
// of the directory just above, handed out in this walk, and the directory's own entry in it.
// The listing stays where it is, and its view valid, until the walk ends.
const DirectoryListing* ListingOf(std::string_view systemDirectory, const DirectoryListing* parent = nullptr,
                                  const ListingEntry* entryInParent = nullptr);

// A number that stays the same while the tree below the directory (a system path ending in
// "\") cannot have changed since its last walk, or 0 when that cannot be shown: the last walk
// read some directory holding links, or one changed too shortly before its read for its change
// time to tell, or anything changed since. Directories that no watch follows are shown
// unchanged by their identity and change time, looked at only when the number is `kept` (0
// right after a walk, which has just looked at them). Not during a walk.
std::uint64_t TreeVersion(std::string_view systemDirectory, std::uint64_t kept);

// Forgets every listing and watch; not while an enumeration is open.
void ReleaseListings();
