// The MP3 reader over arbitrary bytes in a real file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Mp3File.h"

// Writes the input to a file named after the process, overwritten on each run, because the reader
// needs a real path, then traps when a result breaks a rule. The size must match the input, HasTag
// must agree with the bytes "TAG" 128 from the end, and each of the four text fields must hold at
// most 30 characters and no NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/vodiru-fuzz-mp3-" + std::to_string(getpid()) + ".mp3";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  FileStream stream(path, 2048);
  if (stream.Status() != NO_ERROR) return 0;
  Mp3File mp3(stream);
  mp3.Read();
  TrackInfo& track = mp3.Track;
  if (track.FileSize != static_cast<std::int32_t>(size)) __builtin_trap();
  if (track.HasTag != (size >= 128 && data[size - 128] == 'T' && data[size - 127] == 'A' && data[size - 126] == 'G')) {
    __builtin_trap();
  }
  for (const TagText* field : {&track.Title, &track.Artist, &track.Album, &track.Comment}) {
    if (field->Length() > 30 || field->View().find('\0') != std::string_view::npos) __builtin_trap();
  }
  return 0;
}
