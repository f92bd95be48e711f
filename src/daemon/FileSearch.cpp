#include "FileSearch.h"

#include <algorithm>

#include "DosFiles.h"
#include "DosFind.h"
#include "KeptSearches.h"

namespace {

std::string_view NameOf(const FILEFINDBUF3& found) { return std::string_view(found.achName, found.cchName); }

// A name from a window title may not reach outside the searched directories: one that holds
// a path separator, or is "." or "..", or is empty, matches nothing.
bool IsSearchableName(const Text& name) {
  const std::string_view bytes = name.View();
  return !bytes.empty() && bytes != "." && bytes != ".." &&
         bytes.find('\\') == std::string_view::npos && bytes.find('/') == std::string_view::npos;
}

// Calls `visit` with every entry of the enumeration of `pattern`, then closes it.
template <typename Visit>
void Enumerate(const Text& pattern, ULONG attribute, Visit visit) {
  HDIR handle = HDIR_CREATE;
  FILEFINDBUF3 found;
  ULONG count = 1;
  if (DosFindFirst(pattern.CStr(), &handle, attribute & ~FILE_VOLUME_LABEL, &found, sizeof found,
                   &count, FIL_STANDARD) != NO_ERROR) {
    return;
  }
  do {
    visit(found);
    count = 1;
  } while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR);
  DosFindClose(handle);
}

}  // namespace

void FileSearch::Run() {
  if (Callback == nullptr || !IsSearchableName(FileName)) return;
  ULONGLONG version = 0;
  // The tree is looked at only when there is something to replay; a search is kept only under
  // a version that is not 0.
  const KeptSearch* kept = FindKeptSearch(Callback, RootDir, FileName);
  if (kept != nullptr && DosQueryTreeVersion(RootDir.CStr(), kept->version, &version) == NO_ERROR &&
      version == kept->version &&
      std::all_of(kept->matches.begin(), kept->matches.end(), [this](const Text& match) { return Reachable(match); })) {
    // A copy: the callback may search, and keep, on its own.
    const std::vector<Text> matches = kept->matches;
    for (const Text& match : matches) Callback(match);
    return;
  }
  matches_.clear();
  matchUnreachable_ = false;
  Text path = RootDir;
  SearchDirectory(path);
  // The walk's matches are kept only when the tree could be shown unchanged from before the
  // walk's reads until now, where watches tell; folders that no watch follows are looked at
  // before a replay. A callback that changed the tree makes sure of a walk next time.
  if (matches_.size() <= kMostMatchesKept && !matchUnreachable_ &&
      DosQueryTreeVersion(RootDir.CStr(), 0, &version) == NO_ERROR && version != 0) {
    KeepSearch(KeptSearch{version, Callback, RootDir, FileName, std::move(matches_)});
  }
  std::vector<Text>().swap(matches_);
}

void FileSearch::Report(const Text& path) {
  if (!Reachable(path)) {
    matchUnreachable_ = true;
    return;
  }
  if (matches_.size() <= kMostMatchesKept) matches_.push_back(path);
  Callback(path);
}

bool FileSearch::Reachable(const Text& match) const {
  const std::string_view path = match.View();
  // The root itself (empty: the current directory), then each folder below it on the way.
  for (std::size_t end = RootDir.Length(); end != std::string_view::npos; end = path.find('\\', end + 1)) {
    if (DosQueryDirReadable(Text(path.substr(0, end)).CStr()) != NO_ERROR) return false;
  }
  return true;
}

void FileSearch::SearchDirectory(Text& path) {
  const std::size_t dirLength = path.Length();
  path += "*.*";
  Enumerate(path, DirectoryScanAttribute, [&](const FILEFINDBUF3& found) {
    const std::string_view name = NameOf(found);
    if (name == ".." || name == ".") return;
    // A file holds nothing to search: the search of it would find no directory to list.
    if ((found.attrFile & FILE_DIRECTORY) == 0) return;
    // A path that would not fit whole is not descended into: its cut form would name the
    // directory itself again.
    if (dirLength + name.size() + 1 > Text::kLimit) return;
    path.Truncate(dirLength);
    path += name;
    path += "\\";
    SearchDirectory(path);
  });
  path.Truncate(dirLength);
  path += FileName;
  Enumerate(path, FileMatchAttribute, [&](const FILEFINDBUF3& found) {
    path.Truncate(dirLength);
    path += NameOf(found);
    Report(path);
  });
  path.Truncate(dirLength);
}
