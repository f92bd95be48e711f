// Every tag reader over arbitrary bytes in a real file: the first byte picks the file's
// extension (and with it TagLib's reader), the rest is the file. Then the fields go through
// each conversion the status line uses.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "TagTextForLine.h"
#include "TrackTags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kExtensions[] = {"mp3", "flac", "ogg", "opus", "m4a", "wav"};
  const std::string path = "/tmp/vodiru-fuzz-tags-" + std::to_string(getpid()) + "." +
                           kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);
  TrackTags tags;
  if (!ReadTrackTags(Text(path), true, &tags)) return 0;
  if (tags.title.bytes.empty()) __builtin_trap();  // the file name stands in for a title
  for (const TagCodePage setting : {TagCodePage::Auto, TagCodePage::Latin1, TagCodePage::Utf8}) {
    const TagCodePage page = PageOfByteFields(tags, setting);
    for (const TagField* field : {&tags.title, &tags.artist, &tags.album, &tags.comment}) {
      if (FieldAsCp866(*field, setting, page, true).empty()) __builtin_trap();
      if (EncodeUtf8(FieldAsUnicode(*field, page, true)).empty()) __builtin_trap();
    }
  }
  return 0;
}
