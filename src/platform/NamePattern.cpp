/*
 * Folds a pattern's ASCII letters once, on assignment, so that matching folds only the name's
 * bytes.
 */
#include "NamePattern.h"

#include <cstddef>

void NamePattern::Assign(std::string_view pattern) {
  everything_ = pattern == "*.*";
  // The text, length and literal_ keep their earlier values, which mean nothing while everything_
  // is set.
  if (everything_) return;
  length_ = pattern.size() < sizeof pattern_ ? pattern.size() : sizeof pattern_;
  literal_ = true;
  for (std::size_t i = 0; i < length_; ++i) {
    pattern_[i] = FoldAscii(pattern[i]);
    if (pattern_[i] == '*' || pattern_[i] == '?') literal_ = false;
  }
}

bool NamePattern::GlobMatches(std::string_view name) const {
  // Iterative matching with one backtrack point: the position after the last "*" seen.
  const std::string_view pattern = Text();
  std::size_t n = 0, p = 0;
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    // Tested before equality, since a name may itself hold a "*" byte.
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      // The star takes one more byte: "*ab" on "aab" fails at the second "a", then resumes from n
      // = 1 and matches.
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
