// Reads the ID3v1 tag (the last 128 bytes) and the MPEG audio frame header (always the first
// four bytes, whatever they hold) of an MP3 file into a TrackInfo.
#pragma once

#include <cstdint>
#include <string_view>

#include "FileStream.h"
#include "TrackInfo.h"

class Mp3File {
 public:
  // The stream must be open and outlive this object, which never closes it.
  explicit Mp3File(FileStream& stream) : Stream(stream) {}
  virtual ~Mp3File() = default;

  // Fills RawHeader, RawTag and Track from the stream; failures show as zero bytes and empty
  // or zero fields.
  void Read();

  TrackInfo Track;
  unsigned char RawTag[128] = {};
  unsigned char RawHeader[4] = {};

 private:
  FileStream& Stream;
};

// Eight characters "0" or "1", from bit 7 down to bit 0.
BoundedText<8> ByteToBits(std::uint8_t byte);
// The text read as a base-2 number, first character most significant; a character other than
// "1" counts as 0.
std::int32_t BitsToInt(std::string_view bits);
// Bitrate in kbit/s, 0 for combinations the MPEG tables do not define.
std::int32_t LookupBitrate(std::int32_t version, std::int32_t layer, std::int32_t index);
// Sampling rate in Hz, 0 for combinations the MPEG tables do not define.
std::int32_t LookupSampleRate(std::int32_t version, std::int32_t index);
// Whether the stream ends in an ID3v1 tag: at least 128 bytes whose last 128 begin with "TAG".
bool StreamHasTag(FileStream& stream);
