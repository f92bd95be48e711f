// The two conversion tables, built from the letter layouts of the code pages.
#include "CodePageGuess.h"

namespace {

// The code page 866 byte of the Russian letter with this index in the alphabet
// (А Б В Г Д Е Ж З И Й К Л М Н О П Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э Ю Я, without Ё).
unsigned char Cp866Capital(int index) { return static_cast<unsigned char>(0x80 + index); }
unsigned char Cp866Small(int index) {
  return static_cast<unsigned char>(index < 16 ? 0xA0 + index : 0xE0 + index - 16);
}

CodePageTable Identity() {
  CodePageTable table{};
  for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b);
  return table;
}

CodePageTable BuildWin1251() {
  CodePageTable table = Identity();
  table[0x09] = 0x20;
  table[0xAB] = 0x22;
  table[0xB9] = 0xFC;
  table[0xBB] = 0x22;
  // windows-1251 keeps the alphabet in order: capitals at 0xC0, small letters at 0xE0.
  for (int i = 0; i < 32; ++i) {
    table[static_cast<std::size_t>(0xC0 + i)] = Cp866Capital(i);
    table[static_cast<std::size_t>(0xE0 + i)] = Cp866Small(i);
  }
  return table;
}

CodePageTable BuildKoi8r() {
  CodePageTable table = Identity();
  table[0xA3] = 0xA5;
  // KOI8-R orders the letters after their Latin sounds: the alphabet index of the letter at
  // 0xC0 + i (small) and 0xE0 + i (capital).
  static constexpr int kAlphabetIndex[32] = {30, 0,  1,  22, 4,  5,  20, 3,  21, 8,  9,
                                             10, 11, 12, 13, 14, 15, 31, 16, 17, 18, 19,
                                             6,  2,  28, 27, 7,  24, 29, 25, 23, 26};
  for (int i = 0; i < 32; ++i) {
    table[static_cast<std::size_t>(0xC0 + i)] = Cp866Small(kAlphabetIndex[i]);
    if (0xE0 + i != 0xFF) table[static_cast<std::size_t>(0xE0 + i)] = Cp866Capital(kAlphabetIndex[i]);
  }
  return table;
}

}  // namespace

const CodePageTable Win1251ToCp866 = BuildWin1251();
const CodePageTable Koi8rToCp866 = BuildKoi8r();
