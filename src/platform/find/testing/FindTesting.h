// What tests and benchmarks may ask of the directory service beyond the enumeration calls.
#pragma once

#include <cstddef>

// Forgets every listing and watch; not while an enumeration is open.
void ReleaseListings();
// Validates every directory by its change time, as on a file system whose changes watches do
// not see; `on` false goes back to watches. Forgets what is known.
void CheckListingsByChangeTime(bool on);
// Lowers the daemon's share of the user's inotify watches (0: half of the kernel's limit, as
// the daemon takes). Forgets what is known.
void SetWatchBudget(std::size_t watches);
// How long after a directory's change time its listing must have been read to be trusted by
// that change time (2 s unless set); a test that cannot wait that long shortens it.
void SetChangeTimeTrust(long long nanoseconds);
// How many watches the cache holds.
std::size_t WatchesHeld();
