// A set of byte values, used as the delimiters of words.
#pragma once

#include <cstdint>
#include <initializer_list>

class ByteSet {
 public:
  constexpr ByteSet(std::initializer_list<unsigned char> members) {
    for (unsigned char byte : members) bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63);
  }
  constexpr bool Contains(unsigned char byte) const {
    return (bits_[byte >> 6] >> (byte & 63)) & 1;
  }

 private:
  std::uint64_t bits_[4] = {0, 0, 0, 0};
};

inline constexpr ByteSet kTabAndSpace{0x09, 0x20};
inline constexpr ByteSet kSpaceOnly{0x20};
inline constexpr ByteSet kSemicolon{';'};
