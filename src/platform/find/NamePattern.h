// Matching of entry names against enumeration patterns.
#pragma once

#include <cstddef>
#include <string_view>

#include "Os2Types.h"

// "*" matches any run of bytes (the empty run too), "?" exactly one byte, "*.*" every name;
// ASCII letters match in either case, every other byte only itself.
class NamePattern {
 public:
  NamePattern() = default;
  // A pattern longer than a path component is cut to CCHMAXPATHCOMP bytes.
  void Assign(std::string_view pattern);
  bool Matches(std::string_view name) const {
    if (everything_) return true;
    if (!literal_) return GlobMatches(name);
    if (name.size() != length_) return false;
    for (std::size_t i = 0; i < length_; ++i) {
      if (FoldAscii(name[i]) != pattern_[i]) return false;
    }
    return true;
  }

 private:
  static char FoldAscii(char byte) { return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 0x20) : byte; }
  bool GlobMatches(std::string_view name) const;
  std::string_view Text() const { return std::string_view(pattern_, length_); }

  char pattern_[CCHMAXPATHCOMP];  // with ASCII letters in lower case
  std::size_t length_ = 0;
  bool everything_ = false;  // "*.*"
  bool literal_ = true;      // no wildcard: a comparison that ignores ASCII letter case
};
