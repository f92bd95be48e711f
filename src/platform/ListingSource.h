// Where enumerations get their directory listings from: a cache that keeps every listing read
// between walks and knows when one changed, through inotify watches on the listed directories
// or, beyond the watch limit, through the directory's change time and inode. A directory read
// for the first time is watched between walks, and checked by its change time until then.
#pragma once

#include <string_view>

#include "DirectoryListing.h"

// Called when an enumeration starts while no other is open: the start of a walk. Every
// change that was complete before it is seen by the walk.
void BeginTreeWalk();
// Called when the last open enumeration ends, or none opened: what the cache still has to do
// for the walk it may do now, between walks.
void EndTreeWalk();

// The listing of the directory at a system path that ends in "\" (empty: the current
// directory), or null when it cannot be listed: it does not exist, is not a directory (which
// the parent's listing may already tell), or is the same directory as one above it on its own
// path (a link cycle). `parent` and `entryInParent`, when the caller knows them, are the listing
// of the directory just above, handed out in this walk, and the directory's own entry in it;
// they spare looking the directory up.
// The listing stays where it is, and its view valid, until the walk ends.
const DirectoryListing* ListingOf(std::string_view systemDirectory, const DirectoryListing* parent = nullptr,
                                  const ListingEntry* entryInParent = nullptr);

// Forgets every listing and watch; not while an enumeration is open.
void ReleaseListings();

// Makes the cache check directories by their change time and inode instead of watches, as it
// does for those beyond the kernel's watch limit; `on` false goes back to watches.
void CheckListingsByChangeTime(bool on);
