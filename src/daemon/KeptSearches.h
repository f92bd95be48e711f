// The matches of recent searches, kept with the version of their tree: while the directory
// service can show a tree unchanged, a search of the same name in it finds what it found before,
// in the same order, and is replayed instead of walked.
#pragma once

#include <cstdint>
#include <vector>

#include "BoundedText.h"
#include "FileSearch.h"

struct KeptSearch {
  std::uint64_t version = 0;
  FileFoundCallback callback = nullptr;
  Text rootDir;
  Text fileName;
  std::vector<Text> matches;
};

// The search of this name in this tree with this callback kept last, or null.
const KeptSearch* FindKeptSearch(FileFoundCallback callback, const Text& rootDir, const Text& fileName);
// Keeps a search's matches, replacing what was kept for the same tree and name.
void KeepSearch(KeptSearch search);
// Forgets every kept search.
void ForgetKeptSearches();
