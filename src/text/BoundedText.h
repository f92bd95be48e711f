// The system's texts: byte strings of at most Limit bytes, held inline. Every assignment or
// join keeps the first Limit bytes. A zero byte always follows the text, so that it can be
// handed to the platform as a C string (which then ends at the first zero byte in it).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t Limit>
class BoundedText {
  static_assert(Limit <= 255, "a bounded text holds at most 255 bytes");

 public:
  static constexpr std::size_t kLimit = Limit;

  // The buffer beyond the text's zero byte is never read, so it is left uninitialised.
  BoundedText() { bytes_[0] = '\0'; }
  // Copies move only the bytes in use, not the whole buffer.
  BoundedText(const BoundedText& other) { CopyFrom(other); }
  BoundedText& operator=(const BoundedText& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  BoundedText(std::string_view bytes) { Assign(bytes); }
  BoundedText(const char* bytes) { Assign(std::string_view(bytes)); }
  BoundedText(const std::string& bytes) { Assign(bytes); }
  template <std::size_t Other>
  BoundedText(const BoundedText<Other>& other) {
    Assign(other.View());
  }

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  const char* CStr() const { return bytes_; }
  std::string_view View() const { return std::string_view(bytes_, length_); }
  // The byte at a 0-based index, as an unsigned value.
  unsigned char At(std::size_t index) const { return static_cast<unsigned char>(bytes_[index]); }
  unsigned char Last() const { return At(length_ - 1); }

  void Assign(std::string_view bytes) {
    length_ = 0;
    Append(bytes);
  }
  void Append(std::string_view bytes) {
    const std::size_t room = Limit - length_;
    const std::size_t taken = bytes.size() < room ? bytes.size() : room;
    if (taken > 0) std::memmove(bytes_ + length_, bytes.data(), taken);
    length_ = static_cast<unsigned char>(length_ + taken);
    bytes_[length_] = '\0';
  }
  void Append(char byte) { Append(std::string_view(&byte, 1)); }
  // Removes `count` bytes from the 0-based index on; a count past the end removes the rest.
  void Delete(std::size_t index, std::size_t count) {
    if (index >= length_) return;
    if (count > length_ - index) count = length_ - index;
    std::memmove(bytes_ + index, bytes_ + index + count, length_ - index - count + 1);
    length_ = static_cast<unsigned char>(length_ - count);
  }
  void Truncate(std::size_t length) {
    if (length >= length_) return;
    length_ = static_cast<unsigned char>(length);
    bytes_[length_] = '\0';
  }
  void SetByte(std::size_t index, unsigned char byte) { bytes_[index] = static_cast<char>(byte); }

  BoundedText& operator+=(std::string_view bytes) {
    Append(bytes);
    return *this;
  }
  template <std::size_t Other>
  BoundedText& operator+=(const BoundedText<Other>& other) {
    Append(other.View());
    return *this;
  }

  friend bool operator==(const BoundedText& a, const BoundedText& b) { return a.View() == b.View(); }

 private:
  void CopyFrom(const BoundedText& other) {
    length_ = other.length_;
    std::memcpy(bytes_, other.bytes_, length_ + 1u);
  }

  unsigned char length_ = 0;
  char bytes_[Limit + 1];
};

using Text = BoundedText<255>;

// Joins two texts; the result keeps its first 255 bytes.
inline Text operator+(const Text& a, std::string_view b) {
  Text joined = a;
  joined.Append(b);
  return joined;
}
inline Text operator+(const Text& a, const Text& b) { return a + b.View(); }
inline Text operator+(const Text& a, const char* b) { return a + std::string_view(b); }
