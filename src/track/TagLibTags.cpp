/*
 * Gets title, artist, album and comment out of a file through TagLib. ReadTagLibTags wraps the
 * path in a TagStream, chooses the TagLib file class by extension and hands the tag it finds to
 * ReadId3v2 or ReadGeneric. These fill a field only when there is text for it, so the caller's
 * other fields survive. TagStream keeps its own position and byte budget and ignores requests to
 * write.
 */
#include "TagLibTags.h"

#include <algorithm>
#include <string_view>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/vorbisfile.h>

#include "FileStream.h"
#include "TextHelpers.h"

namespace {

constexpr std::size_t kStreamBuffer = 64 * 1024;

// TagLib's reads go through a FileStream: the system's file calls, a file that is never
// written, and no more than kMostTagBytesRead bytes in all, so that a tag that claims to be
// huge costs no more than that.
class TagStream : public TagLib::IOStream {
 public:
  explicit TagStream(const Text& path) : path_(path), file_(path, kStreamBuffer), length_(file_.GetSize()) {}

  TagLib::FileName name() const override { return path_.CStr(); }
  TagLib::ByteVector readBlock(unsigned long length) override {
    // The smaller of what is left in the file and what is left of the budget. With length 1000,
    // position 900 and a request for 200, 100 bytes are read; once the budget is spent, reads come
    // back empty, as at the end of a file.
    const long available = std::max(0L, std::min(length_ - position_, kMostTagBytesRead - bytesRead_));
    const unsigned long count = std::min(length, static_cast<unsigned long>(available));
    if (count == 0 || file_.Status() != NO_ERROR) return TagLib::ByteVector();
    TagLib::ByteVector block(static_cast<unsigned int>(count));
    // seek() changes only position_, so the file itself is moved here, just before the read.
    file_.Seek(position_);
    file_.Read(block.data(), count);
    // A failed read returns nothing and leaves the position and the budget as they were.
    if (file_.Status() != NO_ERROR) return TagLib::ByteVector();
    position_ += static_cast<long>(count);
    bytesRead_ += static_cast<long>(count);
    return block;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return file_.Status() == NO_ERROR; }
  void seek(long offset, Position from) override {
    const long base = from == Beginning ? 0 : from == Current ? position_ : length_;
    // Targets outside the file land on its nearest end. In a file of 1000 bytes, -128 from the end
    // gives 872 and -2000 gives 0.
    position_ = std::clamp(base + offset, 0L, length_);
  }
  long tell() const override { return position_; }
  long length() override { return length_; }
  void truncate(long) override {}

 private:
  Text path_;
  FileStream file_;
  // Initialised from file_, so it must stay declared after it: members are initialised in the
  // order of declaration.
  long length_;
  long position_ = 0;
  // Counts repeated reads of the same place again; seeking back returns nothing to the budget.
  long bytesRead_ = 0;
};

// TagLib's complaints about damaged files are no business of the console.
class SilentListener : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

void SetUnicode(const TagLib::String& text, TagField* field) {
  // An empty text must not overwrite what the field already holds.
  if (text.isEmpty()) return;
  field->bytes = text.to8Bit(true);
  field->unicode = true;
}

// A text frame of an ID3v2 tag: stored as ISO 8859-1 it gives back its bytes as they are.
template <typename Frame>
void SetFromFrame(const TagLib::ID3v2::FrameList& frames, TagField* field) {
  if (frames.isEmpty()) return;
  // Only the first frame of an id counts. The cast gives null when TagLib built that frame as
  // another class, and the field then stays as it is.
  const auto* frame = dynamic_cast<const Frame*>(frames.front());
  if (frame == nullptr) return;
  const TagLib::String text = frame->toString();
  if (text.isEmpty()) return;
  if (frame->textEncoding() == TagLib::String::Latin1) {
    // One byte per character, so the code page can still be chosen later. As UTF-8 the byte CF
    // would become C3 8F and be fixed as a Latin letter.
    field->bytes = text.to8Bit(false);
    field->unicode = false;
  } else {
    SetUnicode(text, field);
  }
}

bool ReadId3v2(TagLib::ID3v2::Tag* tag, TrackTags* tags) {
  // True from here on means that the tag has frames, not that one of the four below was among
  // them.
  if (tag == nullptr || tag->isEmpty()) return false;
  const TagLib::ID3v2::FrameListMap& frames = tag->frameListMap();
  const auto framesOf = [&](const char* id) {
    // An id that is not in the map gives an empty list, which SetFromFrame skips.
    const auto found = frames.find(id);
    return found == frames.end() ? TagLib::ID3v2::FrameList() : found->second;
  };
  using TextFrame = TagLib::ID3v2::TextIdentificationFrame;
  SetFromFrame<TextFrame>(framesOf("TIT2"), &tags->title);
  SetFromFrame<TextFrame>(framesOf("TPE1"), &tags->artist);
  SetFromFrame<TextFrame>(framesOf("TALB"), &tags->album);
  SetFromFrame<TagLib::ID3v2::CommentsFrame>(framesOf("COMM"), &tags->comment);
  return true;
}

bool ReadGeneric(TagLib::Tag* tag, TrackTags* tags) {
  if (tag == nullptr || tag->isEmpty()) return false;
  SetUnicode(tag->title(), &tags->title);
  SetUnicode(tag->artist(), &tags->artist);
  SetUnicode(tag->album(), &tags->album);
  SetUnicode(tag->comment(), &tags->comment);
  return true;
}

// The extension of the path's last component, in lower case; empty when it has none.
Text LowerExtension(std::string_view path) {
  const std::size_t dot = LastNameOf(path).lastDot;
  // "C:\a.b\Song.FLAC" gives "flac"; a dot in a folder name does not count.
  return dot == std::string_view::npos ? Text() : LowerCaseCp866(Text(path.substr(dot + 1)));
}

}  // namespace

bool ReadTagLibTags(const Text& path, TrackTags* tags) {
  // Static because TagLib keeps the pointer after this function has returned.
  static SilentListener listener;
  TagLib::setDebugListener(&listener);
  // Declared before the TagLib file objects, which use it by pointer, so that it is destroyed
  // after them.
  TagStream stream(path);
  if (!stream.isOpen()) return false;
  const Text extension = LowerExtension(path.View());
  // Audio properties are never read: the tags alone are asked for.
  if (extension == "flac") {
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    return file.isValid() && ReadGeneric(file.tag(), tags);
  }
  if (extension == "ogg" || extension == "oga") {
    TagLib::Ogg::Vorbis::File file(&stream, false);
    return file.isValid() && ReadGeneric(file.tag(), tags);
  }
  if (extension == "opus") {
    TagLib::Ogg::Opus::File file(&stream, false);
    return file.isValid() && ReadGeneric(file.tag(), tags);
  }
  if (extension == "m4a" || extension == "mp4" || extension == "m4b") {
    TagLib::MP4::File file(&stream, false);
    return file.isValid() && ReadGeneric(file.tag(), tags);
  }
  // Any other extension, or none, is read as an MP3 file.
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  // Without an ID3v2 tag a null goes in, and ReadId3v2 answers it with false.
  return file.isValid() && ReadId3v2(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr, tags);
}
