#include "NamePattern.h"

#include <cstddef>
#include <cstring>

namespace {

// The last pattern folded, as asked for and as folded: a walk asks for the same name in every
// directory it lists.
struct LastPattern {
  char asked[CCHMAXPATHCOMP];
  char folded[CCHMAXPATHCOMP];
  std::size_t length = sizeof asked + 1;
  bool literal = true;
};
LastPattern last;

}  // namespace

void NamePattern::Assign(std::string_view pattern) {
  everything_ = pattern == "*.*";
  if (everything_) return;
  length_ = pattern.size() < sizeof pattern_ ? pattern.size() : sizeof pattern_;
  if (length_ == last.length && std::memcmp(pattern.data(), last.asked, length_) == 0) {
    std::memcpy(pattern_, last.folded, length_);
    literal_ = last.literal;
    return;
  }
  literal_ = true;
  for (std::size_t i = 0; i < length_; ++i) {
    pattern_[i] = FoldAscii(pattern[i]);
    if (pattern_[i] == '*' || pattern_[i] == '?') literal_ = false;
  }
  std::memcpy(last.asked, pattern.data(), length_);
  std::memcpy(last.folded, pattern_, length_);
  last.length = length_;
  last.literal = literal_;
}

bool NamePattern::GlobMatches(std::string_view name) const {
  // Iterative matching with one backtrack point: the position after the last "*" seen.
  const std::string_view pattern = Text();
  std::size_t n = 0, p = 0;
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
