/*
 * Collects a track's four text fields from up to three sources. ReadTrackTags takes the ID3v1
 * fields first, lets non-empty TagLib fields replace them one by one, and falls back on the file
 * name for the title.
 */
#include "TrackTags.h"

#include "FileStream.h"
#include "Mp3File.h"
#include "TagLibTags.h"

namespace {

constexpr std::size_t kReadBufferSize = 2048;

TagField ByteField(std::string_view bytes) { return TagField{std::string(bytes), false}; }

// The last component of a path without its extension (a leading dot is no extension).
std::string_view NameWithoutExtension(std::string_view path) {
  const NameInPath name = LastNameOf(path);
  // "a.b.mp3" gives "a.b", while ".mp3" has its dot at the start and stays whole.
  const bool extension = name.lastDot != std::string_view::npos && name.lastDot != name.start;
  return path.substr(name.start, (extension ? name.lastDot : path.size()) - name.start);
}

}  // namespace

NameInPath LastNameOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  const std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = path.rfind('.');
  // In "a.b/song" the only dot is at 1, before the name's start at 4, so the name has none.
  return NameInPath{start, dot == std::string_view::npos || dot < start ? std::string_view::npos : dot};
}

bool ReadTrackTags(const Text& path, bool allTags, TrackTags* tags) {
  {
    FileStream stream(path, kReadBufferSize);
    if (stream.Status() != NO_ERROR) return false;
    Mp3File mp3(stream);
    mp3.Read();
    tags->title = ByteField(mp3.Track.Title.View());
    tags->artist = ByteField(mp3.Track.Artist.View());
    tags->album = ByteField(mp3.Track.Album.View());
    tags->comment = ByteField(mp3.Track.Comment.View());
  }
  if (!allTags) return true;
  TrackTags newer;
  // The result is not needed: fields that stay empty replace nothing below.
  ReadTagLibTags(path, &newer);
  for (auto field : {&TrackTags::title, &TrackTags::artist, &TrackTags::album, &TrackTags::comment}) {
    if (!(newer.*field).bytes.empty()) tags->*field = newer.*field;
  }
  if (tags->title.bytes.empty()) tags->title = TagField{std::string(NameWithoutExtension(path.View())), true};
  return true;
}
