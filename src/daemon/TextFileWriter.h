// Writes a text file line by line: rewrite (create or truncate), lines ending in CR LF, close.
// Bytes reach the file whenever 128 have gathered and at the close. Every failure is fatal.
#pragma once

#include <string>
#include <string_view>

#include "BoundedText.h"
#include "Os2Types.h"

class TextFileWriter {
 public:
  TextFileWriter() = default;
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;
  virtual ~TextFileWriter() = default;

  // Creates or truncates the file; an empty name writes to standard output, which the close
  // then leaves open. With `atomic`, the lines go to a new temporary file beside it that the
  // close renames over it.
  void Rewrite(const Text& name, bool atomic);
  void WriteLine(std::string_view bytes);
  void Close();

 private:
  void Put(std::string_view bytes);
  void Flush();

  HFILE file_ = HF_STDOUT;
  bool toStandardOutput_ = true;
  std::string temporaryName_;  // empty unless writing atomically
  std::string finalName_;
  char buffer_[128];
  std::size_t filled_ = 0;
};

// Writes one line and its CR LF to standard output at once; a failure is fatal.
void WriteConsoleLine(std::string_view bytes);
