/*
 * Decodes the first four and the last 128 bytes of a stream into a TrackInfo. Read copies both
 * pieces into RawHeader and RawTag, resets Track and then decodes from those copies. The header
 * becomes a text of 32 binary digits, from which HeaderBits cuts number ranges that index the
 * version, layer, bitrate and sample-rate tables. Header fields are decoded whatever the bytes
 * hold, while the tag's fields are filled only when StreamHasTag finds the marker.
 */
#include "Mp3File.h"

#include <cstring>

#include "TextHelpers.h"

namespace {

constexpr std::int32_t kMpeg1 = 0x10;
constexpr std::int32_t kMpeg2 = 0x20;
constexpr std::int32_t kMpeg25 = 0x25;
constexpr std::int32_t kReserved = 0xFF;
constexpr std::int64_t kTagSize = 128;
constexpr std::int32_t kLargestFileSize = 2147483647;

// The row of the version, 0 for MPEG-1 and 1 for MPEG-2 and MPEG-2.5 (which share their
// bitrates); -1 for a reserved version.
constexpr int VersionRow(std::int32_t version) {
  return version == kMpeg1 ? 0 : version == kMpeg2 || version == kMpeg25 ? 1 : -1;
}

// kbit/s by [version row][layer - 1][bitrate index]; MPEG-2 layers 2 and 3 share one column.
constexpr std::int32_t kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// Hz by [MPEG-1, MPEG-2, MPEG-2.5][sample-rate index].
constexpr std::int32_t kSampleRates[3][4] = {
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
    {11025, 12000, 8000, 0},
};

// The bytes of a tag field up to its first zero byte, never beyond the field.
std::string_view FieldText(const unsigned char* tag, std::size_t offset, std::size_t width) {
  const char* start = reinterpret_cast<const char*>(tag) + offset;
  // A field used to its last byte has no zero, so the search is bounded by the width: "ABC" and 27
  // zeros give length 3, thirty letters give 30.
  const void* zero = std::memchr(start, 0, width);
  const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : width;
  // The view points into `tag`, so it holds only as long as that array keeps its bytes.
  return std::string_view(start, length);
}

template <std::size_t Limit>
BoundedText<Limit> Trimmed(std::string_view field) {
  return BoundedText<Limit>(TrimBlanks(Text(field)));
}

// Characters `first` to `last` (1-based, inclusive) of the header text, read as a number.
std::int32_t HeaderBits(std::string_view header, std::size_t first, std::size_t last) {
  // Position p is header bit 32 - p, so 12 to 13 means bits 20 and 19, cut out by substr(11, 2).
  return BitsToInt(header.substr(first - 1, last - first + 1));
}

}  // namespace

BoundedText<8> ByteToBits(std::uint8_t byte) {
  BoundedText<8> bits;
  // Exactly eight characters result, which Read relies on when it copies eight per byte. 0xFB
  // gives "11111011".
  for (int bit = 7; bit >= 0; --bit) bits.Append(((byte >> bit) & 1) ? '1' : '0');
  return bits;
}

std::int32_t BitsToInt(std::string_view bits) {
  std::int32_t value = 0;
  std::int32_t weight = 1;
  // Walks from the last character with a doubling weight: "101" adds 1, skips 2, adds 4 and gives
  // 5. The weight reaches 2 to the power of the length, so the text may have at most 30
  // characters; Read passes at most 11.
  for (std::size_t i = bits.size(); i > 0; --i) {
    if (bits[i - 1] == '1') value += weight;
    weight *= 2;
  }
  return value;
}

std::int32_t LookupBitrate(std::int32_t version, std::int32_t layer, std::int32_t index) {
  const int row = VersionRow(version);
  // Reserved values end here, before they can index the table: version 0xFF gives row -1 and layer
  // 0xFF is above 3. Version 0x10, layer 3, index 9 gives 128.
  if (row < 0 || layer < 1 || layer > 3 || index < 0 || index > 15) return 0;
  return kBitrates[row][layer - 1][index];
}

std::int32_t LookupSampleRate(std::int32_t version, std::int32_t index) {
  // VersionRow does not serve here, because MPEG-2.5 has rates of its own, half those of MPEG-2:
  // index 0 gives 22050 for one and 11025 for the other.
  const int row = version == kMpeg1 ? 0 : version == kMpeg2 ? 1 : version == kMpeg25 ? 2 : -1;
  if (row < 0 || index < 0 || index > 3) return 0;
  return kSampleRates[row][index];
}

bool StreamHasTag(FileStream& stream) {
  const std::int64_t size = stream.GetSize();
  // Keeps the seek offset below from going negative.
  if (size < kTagSize) return false;
  stream.Seek(size - kTagSize);
  unsigned char letters[3];
  stream.Read(letters, sizeof letters);
  return letters[0] == 0x54 && letters[1] == 0x41 && letters[2] == 0x47;
}

void Mp3File::Read() {
  // This check moves the stream's position, so both reads below seek first.
  const bool hasTag = StreamHasTag(Stream);
  const std::int64_t size = Stream.GetSize();

  // Clearing first leaves zeros when the file is too short to be read, and keeps bytes of an
  // earlier call from showing through.
  std::memset(RawHeader, 0, sizeof RawHeader);
  Stream.Seek(0);
  if (size >= static_cast<std::int64_t>(sizeof RawHeader)) Stream.Read(RawHeader, sizeof RawHeader);

  std::memset(RawTag, 0, sizeof RawTag);
  if (size >= kTagSize) {
    Stream.Seek(size - kTagSize);
    Stream.Read(RawTag, sizeof RawTag);
  }

  // The early return for a file without a tag depends on this reset: it leaves the texts empty and
  // Genre 0.
  Track = TrackInfo{};
  Track.FileSize = static_cast<std::int32_t>(size > kLargestFileSize ? kLargestFileSize : size);

  // 32 characters "0" or "1", the top bit of byte 0 first.
  char bits[32];
  // Copies the digits without their closing zero. The bytes FF FB 90 44 give Version 0x10, Layer
  // 3, Bitrate 128, SampleRate 44100, ChannelMode 1, Original set and HeaderValid true.
  for (std::size_t i = 0; i < sizeof RawHeader; ++i) std::memcpy(bits + 8 * i, ByteToBits(RawHeader[i]).CStr(), 8);
  const std::string_view header(bits, sizeof bits);
  // The bit is inverted: 0 means that a CRC is present.
  Track.Protected = header[15] == '0';                       // bit 16: protection
  Track.Copyright = header[28] == '1';                       // bit 3: copyright
  Track.Original = header[29] == '1';                        // bit 2: original/copy
  static constexpr std::int32_t kVersions[4] = {kMpeg25, kReserved, kMpeg2, kMpeg1};
  Track.Version = kVersions[HeaderBits(header, 12, 13)];     // bits 20-19
  static constexpr std::int32_t kLayers[4] = {kReserved, 3, 2, 1};
  Track.Layer = kLayers[HeaderBits(header, 14, 15)];         // bits 18-17
  Track.Bitrate = LookupBitrate(Track.Version, Track.Layer, HeaderBits(header, 17, 20));  // 15-12
  Track.SampleRate = LookupSampleRate(Track.Version, HeaderBits(header, 21, 22));          // 11-10
  Track.ChannelMode = static_cast<std::uint8_t>(HeaderBits(header, 25, 26));                // 7-6
  // The fields above do not depend on this result. Four zero bytes give Version 0x25 and
  // SampleRate 11025 with HeaderValid false, so look at this flag before using them.
  Track.HeaderValid = HeaderBits(header, 1, 11) == 0x7FF;    // bits 31-21: frame sync

  Track.HasTag = hasTag;
  if (!hasTag) return;
  // The fields lie end to end after the three marker bytes: 3, 33, 63, 93 and 97, with the genre
  // in the last byte, 127.
  Track.Title = Trimmed<30>(FieldText(RawTag, 3, 30));
  Track.Artist = Trimmed<30>(FieldText(RawTag, 33, 30));
  Track.Album = Trimmed<30>(FieldText(RawTag, 63, 30));
  Track.Year = Trimmed<4>(FieldText(RawTag, 93, 4));
  Track.Comment = Trimmed<30>(FieldText(RawTag, 97, 30));
  Track.Genre = RawTag[127];
}
