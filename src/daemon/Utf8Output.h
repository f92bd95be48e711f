// The status line in UTF-8 after its 255-byte cut.
#pragma once

#include <string>

// The bytes without a UTF-8 character that the 255-byte cut split at their end.
std::string WithoutSplitCharacter(std::string bytes);
