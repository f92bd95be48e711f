// Trimming, lower-casing, words, paths, existence and numbers over the system's texts.
#pragma once

#include <cstdint>

#include "BoundedText.h"
#include "ByteSet.h"

// The text without leading and trailing TABs and spaces.
Text TrimBlanks(const Text& text);
// The text without leading and trailing spaces; a TAB stops the trimming on its side.
Text TrimSpaces(const Text& text);
// The text without leading and trailing bytes of value 0x20 or less.
Text TrimControls(const Text& text);
// Lower-cases ASCII letters and the code page 866 capitals 0x80..0x9F and 0xF0.
Text LowerCaseCp866(const Text& text);
// The n-th word (from 1) of runs of bytes outside `delimiters`, or an empty text.
Text ExtractWord(std::uint8_t n, const Text& text, const ByteSet& delimiters);
// The number of words of the text, as ExtractWord counts them.
std::uint8_t WordCount(const Text& text, const ByteSet& delimiters);
// The path ending in a backslash; an empty path, or one of 255 bytes, stays as it is.
Text AddBackslash(const Text& path);
// The directory part of a path: up to its last "\", ":" or zero byte (a root keeps its "\").
Text FileDirectory(const Text& path);
// Whether the path names an existing file or directory; nothing is opened.
bool FileExists(const Text& path);
// The text as a signed 32-bit decimal or "$" hexadecimal number; 0 for any malformed text.
std::int32_t StrToIntOrZero(const Text& text);
