// Matching of entry names against enumeration patterns.
#pragma once

#include <string_view>

// "*" matches any run of bytes (the empty run too), "?" exactly one byte, "*.*" every name;
// ASCII letters match in either case, every other byte only itself.
bool NameMatchesPattern(std::string_view name, std::string_view pattern);
