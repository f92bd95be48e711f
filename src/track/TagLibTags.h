// Tags of today's files through TagLib: ID3v2 in MP3 files, and the own tags of FLAC, Ogg
// Vorbis, Opus and MP4 files.
#pragma once

#include "BoundedText.h"
#include "TrackTags.h"

// Fills the fields that the file's tags give and leaves the others as they are; false when no
// tag that TagLib knows could be read. In an MP3 file only the ID3v2 tag is read. The file is
// read through the system's file calls, at most kMostTagBytesRead bytes of it.
bool ReadTagLibTags(const Text& path, TrackTags* tags);

inline constexpr long kMostTagBytesRead = 64L * 1024 * 1024;
