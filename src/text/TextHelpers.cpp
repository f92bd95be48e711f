/*
 * Every function that changes a text works on byte positions and returns a new text, leaving its
 * argument as it was. The three public trims differ only in the test they pass to one shared
 * template, and the two word functions walk the text in the same pattern, so their counts and word
 * numbers agree. Only the existence check reaches the platform.
 */
#include "TextHelpers.h"

#include "DosFiles.h"

namespace {

// The end never moves below `first`, so a text of blanks alone gives an empty range, not a
// negative length. For "  a " first is 2 and end is 3, which leaves "a".
template <typename IsBlank>
Text TrimWith(const Text& text, IsBlank isBlank) {
  std::size_t first = 0;
  std::size_t end = text.Length();
  while (first < end && isBlank(text.At(first))) ++first;
  while (end > first && isBlank(text.At(end - 1))) --end;
  return Text(text.View().substr(first, end - first));
}

// The small letters lie in two separate blocks, hence two offsets: 0x80 becomes 0xA0, but 0x90
// becomes 0xE0.
unsigned char LowerCaseByte(unsigned char byte) {
  if (byte >= 0x41 && byte <= 0x5A) return static_cast<unsigned char>(byte + 0x20);
  if (byte >= 0x80 && byte <= 0x8F) return static_cast<unsigned char>(byte + 0x20);
  if (byte >= 0x90 && byte <= 0x9F) return static_cast<unsigned char>(byte + 0x50);
  if (byte == 0xF0) return 0xF1;
  return byte;
}

int HexDigitValue(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

}  // namespace

Text TrimBlanks(const Text& text) {
  return TrimWith(text, [](unsigned char byte) { return byte == 0x09 || byte == 0x20; });
}

Text TrimSpaces(const Text& text) {
  return TrimWith(text, [](unsigned char byte) { return byte == 0x20; });
}

Text TrimControls(const Text& text) {
  return TrimWith(text, [](unsigned char byte) { return byte <= 0x20; });
}

Text LowerCaseCp866(const Text& text) {
  Text lower = text;
  for (std::size_t i = 0; i < lower.Length(); ++i) lower.SetByte(i, LowerCaseByte(lower.At(i)));
  return lower;
}

// Word 2 of "a  bc" split at spaces: the first pass counts "a" and stops at 1, the second skips to
// 3, counts 2 and takes "bc". With n = 0 the loop never starts; past the last word the counter
// never reaches n. Both give an empty text.
Text ExtractWord(std::uint8_t n, const Text& text, const ByteSet& delimiters) {
  Text word;
  std::size_t at = 0;
  unsigned counter = 0;
  while (at < text.Length() && counter != n) {
    while (at < text.Length() && delimiters.Contains(text.At(at))) ++at;
    if (at < text.Length()) ++counter;
    const std::size_t start = at;
    while (at < text.Length() && !delimiters.Contains(text.At(at))) ++at;
    if (counter == n) word.Assign(text.View().substr(start, at - start));
  }
  return word;
}

// The count fits its byte: 255 bytes hold at most 128 words with a delimiter between them.
std::uint8_t WordCount(const Text& text, const ByteSet& delimiters) {
  std::uint8_t count = 0;
  std::size_t at = 0;
  while (at < text.Length()) {
    while (at < text.Length() && delimiters.Contains(text.At(at))) ++at;
    if (at < text.Length()) ++count;
    while (at < text.Length() && !delimiters.Contains(text.At(at))) ++at;
  }
  return count;
}

Text AddBackslash(const Text& path) {
  if (path.Empty() || path.Last() == '\\') return path;
  return path + "\\";
}

Text FileDirectory(const Text& path) {
  std::size_t p = path.Length();  // 1-based position of the last delimiter, 0 for none
  while (p > 0 && path.At(p - 1) != '\\' && path.At(p - 1) != ':' && path.At(p - 1) != '\0') --p;
  if (p == 0) return Text();
  // Handled first because the test below reads the byte before the delimiter, which a delimiter at
  // position 1 does not have.
  if (p == 1) return Text(path.View().substr(0, 1));
  const unsigned char delimiter = path.At(p - 1);
  // "C:\a\b" gives "C:\a", while "C:\a" gives "C:\" because a colon stands before the backslash.
  if (delimiter == '\\' && path.At(p - 2) != ':') return Text(path.View().substr(0, p - 1));
  return Text(path.View().substr(0, p));
}

bool FileExists(const Text& path) {
  FILESTATUS3 status;
  return DosQueryPathInfo(path.CStr(), FIL_STANDARD, &status, sizeof status) == NO_ERROR;
}

std::int32_t StrToIntOrZero(const Text& text) {
  std::size_t at = 0;
  const std::size_t length = text.Length();
  while (at < length && text.At(at) == ' ') ++at;
  if (at == length) return 0;
  bool negative = false;
  if (text.At(at) == '+' || text.At(at) == '-') {
    negative = text.At(at) == '-';
    ++at;
  }
  if (at == length) return 0;
  std::uint32_t value = 0;
  if (text.At(at) == '$') {
    ++at;
    if (at == length) return 0;
    for (; at < length; ++at) {
      const int digit = HexDigitValue(text.At(at));
      // The top four bits must be free before the shift, so leading zeros are harmless but a ninth
      // significant digit gives 0.
      if (digit < 0 || (value & 0xF0000000u) != 0) return 0;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
  } else {
    std::uint64_t magnitude = 0;
    for (; at < length; ++at) {
      const unsigned char byte = text.At(at);
      if (byte < '0' || byte > '9') return 0;
      magnitude = magnitude * 10 + (byte - '0');
      // Checked after each digit, so the 64-bit magnitude cannot overflow however long the text
      // is.
      if (magnitude > 2147483647u) return 0;
    }
    value = static_cast<std::uint32_t>(magnitude);
  }
  // Negating as unsigned avoids signed overflow: "-$1" becomes 0xFFFFFFFF, returned as -1.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}
