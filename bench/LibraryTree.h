// A deterministic music-like tree for the benchmarks: artist / album / track folders with
// spaces and mixed case, a cover in every album, and hidden folders here and there.
#pragma once

#include <string>

struct LibraryTree {
  std::string root;       // host path
  std::string wantedName; // a track name that exists once in the tree
  long files = 0;
  long directories = 0;
};

// Builds the tree of about `files` files below /tmp (once; later calls reuse it).
LibraryTree EnsureLibraryTree(long files);
