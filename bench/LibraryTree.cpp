/*
 * Builds a reproducible directory tree on disk from a requested file count, then walks it to
 * report what is there. A marker file decides between building and reuse. The counts are taken
 * afresh on every call, so they include that marker and the cache files in hidden folders.
 */
#include "LibraryTree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr int kAlbumsPerArtist = 10;
constexpr int kTracksPerAlbum = 9;  // and one cover: ten files an album

std::string Number(int value, int width) {
  std::string digits = std::to_string(value);
  return std::string(digits.size() < static_cast<std::size_t>(width) ? width - digits.size() : 0, '0') + digits;
}

void Touch(const std::filesystem::path& path) { std::ofstream(path).put('x'); }

}  // namespace

LibraryTree EnsureLibraryTree(long files) {
  LibraryTree tree;
  tree.root = "/tmp/vodiru-bench-library-" + std::to_string(files);
  const long albums = files / (kTracksPerAlbum + 1);
  // Rounded up so that a last, partly filled artist gets a folder: 10050 files give 1005 albums
  // and 101 artists, the last with five albums.
  const long artists = (albums + kAlbumsPerArtist - 1) / kAlbumsPerArtist;
  const std::filesystem::path done = tree.root + "/.complete";
  const std::filesystem::path root = tree.root;
  if (!std::filesystem::exists(done)) {
    std::filesystem::remove_all(root);
    long album = 0;
    for (long artist = 0; artist < artists; ++artist) {
      const std::filesystem::path artistDir =
          root / ((artist % 3 == 0 ? "The " : "") + std::string("Artist ") + Number(static_cast<int>(artist), 5) +
                  (artist % 2 ? " and Friends" : " BAND"));
      for (int a = 0; a < kAlbumsPerArtist && album < albums; ++a, ++album) {
        const std::filesystem::path albumDir = artistDir / ("Album " + Number(a, 2) + (a % 4 == 0 ? " (Live)" : " Studio"));
        std::filesystem::create_directories(albumDir);
        Touch(albumDir / (a % 2 ? "cover.jpg" : "Folder.JPG"));
        for (int t = 1; t <= kTracksPerAlbum; ++t) {
          Touch(albumDir / (Number(t, 2) + " - Track Title " + Number(static_cast<int>(album), 6) + ".mp3"));
        }
      }
      if (artist % 10 == 0) {
        std::filesystem::create_directories(artistDir / ".thumbnails");
        Touch(artistDir / ".thumbnails" / "cache.db");
      }
    }
    // Written last, so an interrupted build leaves no marker and the next call clears and rebuilds
    // it.
    Touch(done);
  }
  // Album numbers run on across artists, which keeps this name unique: 10000 files give "05 -
  // Track Title 000500.mp3".
  tree.wantedName = "05 - Track Title " + Number(static_cast<int>(albums / 2), 6) + ".mp3";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory()) {
      ++tree.directories;
    } else {
      ++tree.files;
    }
  }
  return tree;
}
