#include "Utf8Output.h"

namespace {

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
