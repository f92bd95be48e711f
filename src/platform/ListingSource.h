// Where enumerations get their directory listings from.
#pragma once

#include <memory>
#include <string>

#include "DirectoryListing.h"

// Called when an enumeration starts while no other is open: the start of a walk.
void BeginTreeWalk();

// The listing of the directory at hostPath (empty: the current directory), or null when it
// cannot be listed, or when it is the same directory as one above it on its own path (a
// link cycle).
std::shared_ptr<const DirectoryListing> ListingOf(const std::string& hostPath);

// Forgets every listing kept between walks.
void ReleaseListings();
