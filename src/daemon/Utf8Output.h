// The status line in UTF-8: the artist and title, which are code page 866, converted; the
// setting texts, which a Linux configuration file holds in UTF-8 already, kept as they are.
#pragma once

#include <string>

#include "BoundedText.h"

// The line with its bytes [start, start + length) converted from code page 866 to UTF-8 and
// the rest kept; a UTF-8 character cut off at the end of the line is dropped.
std::string TrackLineAsUtf8(const Text& line, std::size_t start, std::size_t length);
// The bytes without a UTF-8 character that the 255-byte cut split at their end.
std::string WithoutSplitCharacter(std::string bytes);
