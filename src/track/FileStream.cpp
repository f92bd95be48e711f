/*
 * Serves reads from one window of the file held in memory, reloading it at the current position
 * when that falls outside. Seeking only moves the position, so moves within the window need no
 * file access. The status gates every later seek and read.
 */
#include "FileStream.h"

#include <cstring>

#include "DosFiles.h"

// A size of 0 is raised to 1, because a refill with no room would look like the end of the file.
FileStream::FileStream(const Text& path, std::size_t bufferSize)
    : buffer_(new unsigned char[bufferSize > 0 ? bufferSize : 1]),
      bufferSize_(bufferSize > 0 ? bufferSize : 1) {
  ULONG action = 0;
  status_ = DosOpen(path.CStr(), &file_, &action, 0, FILE_NORMAL,
                    OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW | OPEN_FLAGS_REGULAR_FILE_ONLY,
                    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
  open_ = status_ == NO_ERROR;
}

FileStream::~FileStream() {
  // Tests `open_` and not the status, since a failed read leaves a handle that must still be
  // closed.
  if (open_) DosClose(file_);
}

std::int64_t FileStream::GetSize() const {
  if (!open_) return 0;
  FILESTATUS3L info{};
  if (DosQueryFileInfo(file_, FIL_STANDARDL, &info, sizeof info) != NO_ERROR) return 0;
  return info.cbFile;
}

void FileStream::Seek(std::int64_t position) {
  if (status_ == NO_ERROR) position_ = position < 0 ? 0 : position;
}

bool FileStream::Refill() {
  bufferStart_ = position_;
  bufferFilled_ = 0;
  APIRET rc = DosSetFilePtrL(file_, position_, FILE_BEGIN, nullptr);
  while (rc == NO_ERROR && bufferFilled_ < bufferSize_) {
    ULONG got = 0;
    rc = DosRead(file_, buffer_.get() + bufferFilled_,
                 static_cast<ULONG>(bufferSize_ - bufferFilled_), &got);
    if (rc == NO_ERROR && got == 0) break;
    bufferFilled_ += got;
  }
  // At the end of the file the status stays clear and false is returned; Read turns that into
  // RUNERROR_READ_BEYOND_END.
  if (rc != NO_ERROR) status_ = rc;
  return rc == NO_ERROR && bufferFilled_ > 0;
}

void FileStream::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (status_ == NO_ERROR && done < count) {
    const bool inBuffer =
        position_ >= bufferStart_ && position_ < bufferStart_ + static_cast<std::int64_t>(bufferFilled_);
    if (!inBuffer && !Refill()) {
      if (status_ == NO_ERROR) status_ = RUNERROR_READ_BEYOND_END;
      break;
    }
    const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
    std::size_t taken = bufferFilled_ - offset;
    // A request larger than the window is served in pieces, with a refill between them.
    if (taken > count - done) taken = count - done;
    std::memcpy(out + done, buffer_.get() + offset, taken);
    done += taken;
    position_ += static_cast<std::int64_t>(taken);
  }
  if (status_ != NO_ERROR) std::memset(out, 0, count);
}
