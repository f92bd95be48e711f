#include "Utf8Output.h"

namespace {

constexpr const char* kCp866Utf8[128] = {
#include "Cp866Utf8Table.inc"
};

// The number of bytes of the UTF-8 sequence that begins with this byte (1 for a stray one).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::string WithoutSplitCharacter(std::string bytes) {
  // Find where the last character starts; drop it when fewer bytes follow than it needs.
  std::size_t start = bytes.size();
  std::size_t continuations = 0;
  while (start > 0 && continuations < 4 &&
         (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuations;
  }
  if (start == 0) return bytes;
  const unsigned char lead = static_cast<unsigned char>(bytes[start - 1]);
  if (lead >= 0xC2 && SequenceLength(lead) > continuations + 1) bytes.resize(start - 1);
  return bytes;
}

std::string TrackLineAsUtf8(const Text& line, std::size_t start, std::size_t length) {
  const std::string_view bytes = line.View();
  if (start > bytes.size()) start = bytes.size();
  if (length > bytes.size() - start) length = bytes.size() - start;
  std::string converted(bytes.substr(0, start));
  for (std::size_t i = start; i < start + length; ++i) {
    const unsigned char byte = line.At(i);
    if (byte < 0x80) {
      converted += static_cast<char>(byte);
    } else {
      converted += kCp866Utf8[byte - 0x80];
    }
  }
  converted += bytes.substr(start + length);
  return WithoutSplitCharacter(std::move(converted));
}
