// Guessing the code page of Cyrillic tag text and bringing it into code page 866.
#pragma once

#include <array>

#include "BoundedText.h"

enum class CodePageGuess : int {
  Windows1251 = 1,  // convert with Win1251ToCp866
  Unchanged = 2,    // code page 866 already, or nothing Cyrillic
  Koi8R = 3,        // convert with Koi8rToCp866
};

using CodePageTable = std::array<unsigned char, 256>;

// Maps the Russian letters of windows-1251 to code page 866, TAB to space, the angle quotes
// to '"' and the numero sign to its code page 866 place; every other byte stays.
extern const CodePageTable Win1251ToCp866;
// Maps the Russian letters of KOI8-R (but capital Ъ) to code page 866, and ё to е; every
// other byte stays.
extern const CodePageTable Koi8rToCp866;

// Counts the bytes typical of each code page and picks one, by strict comparisons.
CodePageGuess GuessCodePage(const Text& text);
// Every byte b of the text replaced by table[b].
Text TranslateText(const Text& text, const CodePageTable& table);
