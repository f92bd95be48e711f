#include "TextFileWriter.h"

#include "DosFiles.h"
#include "Runtime.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A name beside the target that no other writer uses: the target's name, a dot, the process
// number and a counter.
std::string TemporaryNameFor(const Text& name) {
  static unsigned counter = 0;
  PIB* process = nullptr;
  DosGetInfoBlocks(nullptr, &process);
  return std::string(name.View()) + "." + std::to_string(process->pib_ulpid) + "." + std::to_string(++counter) + ".tmp";
}

}  // namespace

void TextFileWriter::Rewrite(const Text& name, bool atomic) {
  filled_ = 0;
  temporaryName_.clear();
  toStandardOutput_ = name.Empty();
  if (toStandardOutput_) {
    file_ = HF_STDOUT;
    return;
  }
  ULONG action = 0;
  ULONG openFlags = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
  const char* target = name.CStr();
  if (atomic) {
    finalName_.assign(name.CStr());
    temporaryName_ = TemporaryNameFor(name);
    openFlags = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS;
    target = temporaryName_.c_str();
    // Registered before it exists, so that no signal between the two leaves it behind.
    RegisterTransientFile(target);
  }
  const APIRET rc = DosOpen(target, &file_, &action, 0, FILE_NORMAL, openFlags,
                            OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr);
  if (rc != NO_ERROR) InOutError(rc);
}

void TextFileWriter::WriteLine(std::string_view bytes) {
  Put(bytes);
  Put(kLineEnd);
  if (toStandardOutput_) Flush();
}

void TextFileWriter::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t room = sizeof buffer_ - filled_;
    const std::size_t taken = bytes.size() < room ? bytes.size() : room;
    bytes.copy(buffer_ + filled_, taken);
    filled_ += taken;
    bytes.remove_prefix(taken);
    if (filled_ == sizeof buffer_) Flush();
  }
}

void TextFileWriter::Flush() {
  if (filled_ == 0) return;
  ULONG written = 0;
  const APIRET rc = DosWrite(file_, buffer_, static_cast<ULONG>(filled_), &written);
  filled_ = 0;
  if (rc != NO_ERROR) InOutError(rc);
}

// A failure anywhere is fatal; the fatal report also removes a registered temporary file.
void TextFileWriter::Close() {
  Flush();
  if (toStandardOutput_) return;
  if (const APIRET rc = DosClose(file_)) InOutError(rc);
  if (temporaryName_.empty()) return;
  if (const APIRET rc = DosMove(temporaryName_.c_str(), finalName_.c_str())) InOutError(rc);
  RegisterTransientFile(nullptr);
  temporaryName_.clear();
}

void WriteConsoleLine(std::string_view bytes) {
  TextFileWriter console;
  console.Rewrite(Text(), false);
  console.WriteLine(bytes);
}
