// The reference walk: single-threaded, openat and getdents64, recursing into directories by
// d_type only, names compared case-insensitively.
#pragma once

#include <string>

long PlainWalk(const std::string& root, const std::string& wantedName);
