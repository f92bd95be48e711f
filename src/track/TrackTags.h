// The text of a track's tags as stored, before any code page is applied.
#pragma once

#include <string>
#include <string_view>

#include "BoundedText.h"

// One text field: bytes of the tag's own single-byte code page (ID3v1, and ID3v2 frames stored
// as ISO 8859-1, which are often another page's bytes), or UTF-8 (the Unicode text of newer
// tags).
struct TagField {
  std::string bytes;
  bool unicode = false;
};

struct TrackTags {
  TagField title;
  TagField artist;
  TagField album;
  TagField comment;
};

// Where the last component of a path ("\" or "/" between folders) begins, and the position of
// the last dot in it (npos when it has none).
struct NameInPath {
  std::size_t start;
  std::size_t lastDot;
};
NameInPath LastNameOf(std::string_view path);

// Reads the file's tags: its ID3v1 tag alone, or with `allTags` first the tags TagLib reads
// (ID3v2 in an MP3 file, the own tags of FLAC, Ogg and MP4 files), each field of which goes
// before the ID3v1 field; then a file without a title gets its file name, without the
// extension, as title. False when the file cannot be opened.
bool ReadTrackTags(const Text& path, bool allTags, TrackTags* tags);
