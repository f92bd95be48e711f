/*
 * Scores a text by three overlapping byte ranges, one byte often counting for two pages, and
 * translates through a 256-entry table.
 */
#include "CodePageGuess.h"

CodePageGuess GuessCodePage(const Text& text) {
  int cp866Count = 0, win1251Count = 0, koi8rCount = 0;
  for (std::size_t i = 0; i < text.Length(); ++i) {
    const unsigned char byte = text.At(i);
    if ((byte >= 0x80 && byte <= 0xAF) || (byte >= 0xE0 && byte <= 0xEF)) ++cp866Count;
    if (byte >= 0xE0) ++win1251Count;
    if (byte >= 0xC1 && byte <= 0xD0) ++koi8rCount;
  }
  // The windows-1251 bytes CF F0 E8 E2 E5 F2 score 3, 5 and 1, so Windows1251 wins; a text without
  // high bytes ties at zero and stays Unchanged.
  if (koi8rCount > cp866Count) {
    return win1251Count > koi8rCount ? CodePageGuess::Windows1251 : CodePageGuess::Koi8R;
  }
  return win1251Count > cp866Count ? CodePageGuess::Windows1251 : CodePageGuess::Unchanged;
}

Text TranslateText(const Text& text, const CodePageTable& table) {
  Text translated = text;
  for (std::size_t i = 0; i < translated.Length(); ++i) translated.SetByte(i, table[translated.At(i)]);
  return translated;
}
