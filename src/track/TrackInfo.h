// What the daemon knows of one MP3 file: its ID3v1 tag and its MPEG audio frame header.
#pragma once

#include <cstdint>

#include "BoundedText.h"

using TagText = BoundedText<30>;
using YearText = BoundedText<4>;

struct TrackInfo {
  TagText Title;
  TagText Artist;
  TagText Album;
  TagText Comment;
  YearText Year;
  std::uint8_t Genre = 0;
  bool Protected = false;    // a CRC follows the header
  bool Copyright = false;
  bool Original = false;
  std::int32_t Bitrate = 0;     // kbit/s, 0 where the tables define none
  std::int32_t SampleRate = 0;  // Hz, 0 where the tables define none
  std::int32_t Version = 0;     // 0x10 MPEG-1, 0x20 MPEG-2, 0x25 MPEG-2.5, 0xFF reserved
  std::int32_t Layer = 0;       // 1, 2 or 3; 0xFF reserved
  std::uint8_t ChannelMode = 0;
  std::int32_t FileSize = 0;    // bytes, at most 2147483647
  bool HeaderValid = false;     // the first 11 header bits are all ones
  bool HasTag = false;
};
