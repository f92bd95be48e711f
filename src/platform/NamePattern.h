// Matching of entry names against enumeration patterns.
#pragma once

#include <string>
#include <string_view>

// "*" matches any run of bytes (the empty run too), "?" exactly one byte, "*.*" every name;
// ASCII letters match in either case, every other byte only itself.
class NamePattern {
 public:
  explicit NamePattern(std::string_view pattern);
  bool Matches(std::string_view name) const;

 private:
  std::string pattern_;
  bool everything_;  // "*.*"
  bool literal_;     // no wildcard: a comparison that ignores ASCII letter case
};
