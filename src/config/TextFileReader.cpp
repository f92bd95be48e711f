/*
 * Reads through a 512-byte buffer that FillIfEmpty refills only when position_ has reached count_,
 * so AtEnd can look at the next byte without consuming it and ReadLine goes on from there. A
 * successful read of no bytes leaves count_ at 0, which both take as the end of the file.
 */
#include "TextFileReader.h"

#include "DosFiles.h"

namespace {
constexpr char kCtrlZ = 0x1A;
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
}  // namespace

TextFileReader::~TextFileReader() {
  if (open_) DosClose(file_);
}

APIRET TextFileReader::Open(const Text& path) {
  ULONG action = 0;
  const APIRET rc = DosOpen(path.CStr(), &file_, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_OPEN_IF_EXISTS | OPEN_FLAGS_REGULAR_FILE_ONLY,
                            OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
  open_ = rc == NO_ERROR;
  position_ = count_ = 0;
  return rc;
}

APIRET TextFileReader::FillIfEmpty() {
  if (position_ < count_) return NO_ERROR;
  ULONG got = 0;
  const APIRET rc = DosRead(file_, buffer_, sizeof buffer_, &got);
  position_ = 0;
  count_ = rc == NO_ERROR ? got : 0;
  return rc;
}

APIRET TextFileReader::AtEnd(bool* atEnd) {
  const APIRET rc = FillIfEmpty();
  *atEnd = rc != NO_ERROR || count_ == 0 || buffer_[position_] == kCtrlZ;
  return rc;
}

APIRET TextFileReader::ReadLine(Text* line) {
  line->Assign({});
  for (;;) {
    if (const APIRET rc = FillIfEmpty()) return rc;
    if (count_ == 0) return NO_ERROR;
    const char byte = buffer_[position_];
    if (byte == kCtrlZ) return NO_ERROR;  // left in place: the file ends here
    ++position_;
    // An LF alone ends a line too, as Linux editors write them.
    if (byte == kLf) return NO_ERROR;
    if (byte == kCr) break;
    line->Append(byte);  // a line past 255 bytes keeps its first 255
  }
  // The CR may have been the last byte in the buffer, so it is refilled before looking for the LF,
  // which would otherwise come back as an extra empty line.
  if (const APIRET rc = FillIfEmpty()) return rc;
  if (count_ > 0 && buffer_[position_] == kLf) ++position_;
  return NO_ERROR;
}

APIRET TextFileReader::Close() {
  if (!open_) return NO_ERROR;
  // Cleared before the close, so the destructor does not close the handle again even when DosClose
  // fails.
  open_ = false;
  return DosClose(file_);
}
