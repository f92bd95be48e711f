// Reads a text file line by line: CR, CR LF or an LF alone ends a line (an LF right after a CR
// belongs to that line end), a Ctrl-Z byte ends the file, and a line keeps its first 255 bytes
// while the rest of it is skipped.
#pragma once

#include "BoundedText.h"
#include "Os2Types.h"

class TextFileReader {
 public:
  TextFileReader() = default;
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;
  // Closes a file that is still open, ignoring any failure.
  ~TextFileReader();

  // Opens an existing regular file for reading; a directory or FIFO is refused with code 5.
  APIRET Open(const Text& path);
  // Sets atEnd when no byte is left or the next byte is a Ctrl-Z.
  APIRET AtEnd(bool* atEnd);
  APIRET ReadLine(Text* line);
  APIRET Close();

 private:
  APIRET FillIfEmpty();

  HFILE file_ = 0;
  bool open_ = false;
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  char buffer_[512];
};
