// A buffered, read-only byte stream over one existing regular file. The first failure, of the
// open or of a read, sets a non-zero Status that stays; from then on reads deliver zeros.
#pragma once

#include <cstdint>
#include <memory>

#include "BoundedText.h"
#include "Os2Types.h"

class FileStream {
 public:
  // Opens the file for reading only, never creating it, with sharing allowed. Anything but a
  // regular file (a directory, FIFO, socket or device) is refused.
  FileStream(const Text& path, std::size_t bufferSize);
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  virtual ~FileStream();

  APIRET Status() const { return status_; }
  // The length of the file in bytes (64-bit: files of 2 GiB and more are read correctly).
  std::int64_t GetSize() const;
  // The next read starts at this byte offset; ignored once Status is non-zero.
  void Seek(std::int64_t position);
  // Copies `count` bytes from the current position. A read that cannot deliver all of them
  // leaves the whole buffer zero and sets Status.
  void Read(void* buffer, std::size_t count);

 private:
  bool Refill();

  HFILE file_ = 0;
  bool open_ = false;
  APIRET status_ = NO_ERROR;
  std::int64_t position_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t bufferSize_;
  std::int64_t bufferStart_ = 0;  // the file offset of buffer_[0]
  std::size_t bufferFilled_ = 0;
};
