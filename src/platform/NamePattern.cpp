#include "NamePattern.h"

#include <cstddef>
#include <cstring>

namespace {

unsigned char FoldAscii(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return (value >= 'A' && value <= 'Z') ? static_cast<unsigned char>(value + 0x20) : value;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool GlobMatches(std::string_view name, std::string_view pattern) {
  // Iterative matching with one backtrack point: the position after the last "*" seen.
  std::size_t n = 0, p = 0;
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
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

}  // namespace

void NamePattern::Assign(std::string_view pattern) {
  everything_ = pattern == "*.*";
  length_ = pattern.size() < sizeof pattern_ ? pattern.size() : sizeof pattern_;
  std::memcpy(pattern_, pattern.data(), length_);
  literal_ = std::memchr(pattern_, '*', length_) == nullptr && std::memchr(pattern_, '?', length_) == nullptr;
}

bool NamePattern::MatchesName(std::string_view name) const {
  if (literal_) return EqualIgnoringAsciiCase(name, Text());
  return GlobMatches(name, Text());
}
