/*
 * Keeps up to eight finished searches in one static vector, oldest at the front. FindKeptSearch
 * returns a pointer into that vector, so copy what is needed before the next KeepSearch or
 * ForgetKeptSearches call.
 */
#include "KeptSearches.h"

#include <algorithm>

namespace {

// A few player windows times a few trees; the oldest goes first.
constexpr std::size_t kMostKept = 8;
std::vector<KeptSearch> kept;

bool SameSearch(const KeptSearch& search, FileFoundCallback callback, const Text& rootDir, const Text& fileName) {
  return search.callback == callback && search.rootDir == rootDir && search.fileName == fileName;
}

}  // namespace

const KeptSearch* FindKeptSearch(FileFoundCallback callback, const Text& rootDir, const Text& fileName) {
  for (const KeptSearch& search : kept) {
    if (SameSearch(search, callback, rootDir, fileName)) return &search;
  }
  return nullptr;
}

void KeepSearch(KeptSearch search) {
  // Removing the equal search first means a replacement in a full list of 8 leaves 7 and evicts no
  // other.
  std::erase_if(kept, [&](const KeptSearch& old) { return SameSearch(old, search.callback, search.rootDir, search.fileName); });
  if (kept.size() == kMostKept) kept.erase(kept.begin());
  kept.push_back(std::move(search));
}

void ForgetKeptSearches() { std::vector<KeptSearch>().swap(kept); }
