// The process's start and end: standard descriptors, the console mode, the signals that end a
// run, and the fatal-error report. Everything a signal handler touches is prepared beforehand,
// and the handler itself uses only async-signal-safe calls.
#include "Runtime.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "HeapAccounting.h"
#include "HostPath.h"

namespace {

// What the fatal report and the end of the process need. The module name, the code address
// and the temporary file name live in fixed buffers, so that a signal handler neither
// allocates nor formats anything beyond digits.
struct ProcessState {
  char moduleName[256] = "vodiru";
  char codeAddress[9] = "00000000";
  char transientFile[4096] = "";
  volatile sig_atomic_t transientFileSet = 0;
  termios savedConsole{};
  volatile sig_atomic_t consoleSaved = 0;
};
ProcessState process;

// The executable's path, NUL-terminated, and its length; 0 when it cannot be read.
std::size_t ExecutablePath(char* path, std::size_t size) {
  const ssize_t length = readlink("/proc/self/exe", path, size - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  return static_cast<std::size_t>(length);
}

void WriteAll(const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t put = write(1, bytes, length);
    if (put <= 0) return;
    bytes += put;
    length -= static_cast<std::size_t>(put);
  }
}

void WriteText(const char* text) { WriteAll(text, std::strlen(text)); }

// Decimal digits of a value into a caller's buffer of at least 12 bytes.
const char* Decimal(ULONG value, char* buffer) {
  char* end = buffer + 11;
  *end = '\0';
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

void RestoreConsole() {
  if (process.consoleSaved) tcsetattr(0, TCSANOW, &process.savedConsole);
}

void RemoveTransientFile() {
  if (process.transientFileSet) unlink(process.transientFile);
}

[[noreturn]] void FatalReport(const char* kind, const char* message, const char* detail) {
  RemoveTransientFile();
  WriteText("Exception ");
  WriteText(kind);
  WriteText(" in module ");
  WriteText(process.moduleName);
  WriteText(" at ");
  WriteText(process.codeAddress);
  WriteText(".\r\n");
  WriteText(message);
  if (detail != nullptr) WriteText(detail);
  const std::size_t length = std::strlen(detail != nullptr ? detail : message);
  const char* last = detail != nullptr ? detail : message;
  if (length == 0 || last[length - 1] != '.') WriteText(".");
  close(1);
  RestoreConsole();
  _exit(1);
}

void OnEndSignal(int) { FatalReport("EControlC", "Control-C hit", nullptr); }

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    // open() takes the lowest free number, which is this one.
    open("/dev/null", O_RDWR);
  }
}

void InstallSignalHandlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  struct sigaction end {};
  end.sa_handler = OnEndSignal;
  sigfillset(&end.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &end, nullptr);
}

// A console that belongs to this process's foreground gets keys one at a time without echo;
// a process started in the background leaves it alone, so that it is not stopped by SIGTTOU.
void PrepareConsole() {
  if (!isatty(0) || tcgetpgrp(0) != getpgrp()) return;
  termios mode{};
  if (tcgetattr(0, &mode) != 0) return;
  process.savedConsole = mode;
  process.consoleSaved = 1;
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &mode);
}

void NoteModuleName() {
  char path[4096];
  if (ExecutablePath(path, sizeof path) == 0) return;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  std::strncpy(process.moduleName, name, sizeof process.moduleName - 1);
  process.moduleName[sizeof process.moduleName - 1] = '\0';
}

void NoteCodeAddress() {
  static const char hex[] = "0123456789ABCDEF";
  auto address = reinterpret_cast<std::uintptr_t>(&FatalReport);
  for (int i = 7; i >= 0; --i) {
    process.codeAddress[i] = hex[address & 0xF];
    address >>= 4;
  }
}

const char* InOutMessage(APIRET code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return nullptr;
  }
}

// The report's module name and address are known before main, for every fatal path.
const bool reportPrepared = (NoteModuleName(), NoteCodeAddress(), true);

}  // namespace

void RuntimeStartup() {
  MarkHeapStartup();
  OpenClosedStandardDescriptors();
  InstallSignalHandlers();
  PrepareConsole();
}

void DosExit(ULONG /*ulAction*/, ULONG ulResult) {
  RestoreConsole();
  AtProcessEnd();
  _exit(static_cast<int>(ulResult));
}

APIRET DosGetInfoBlocks(void** pptib, PIB** pppib) {
  static PIB processBlock;
  processBlock.pib_ulpid = static_cast<PID>(getpid());
  processBlock.pib_ulppid = static_cast<PID>(getppid());
  if (pptib != nullptr) *pptib = nullptr;
  if (pppib != nullptr) *pppib = &processBlock;
  return NO_ERROR;
}

APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, char* pch) {
  if (hmod != 0) return ERROR_INVALID_HANDLE;
  char path[4096];
  const std::size_t length = ExecutablePath(path, sizeof path);
  if (length == 0) return ERROR_FILE_NOT_FOUND;
  const std::string system = SystemPathOf(std::string_view(path, length));
  if (system.size() + 1 > cbName) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(pch, system.c_str(), system.size() + 1);
  return NO_ERROR;
}

void InOutError(APIRET code) {
  if (const char* message = InOutMessage(code)) FatalReport("EInOutError", message, nullptr);
  char digits[12];
  FatalReport("EInOutError", "I/O error ", Decimal(code, digits));
}

void OutOfMemoryError() { FatalReport("EOutOfMemory", "Out of memory", nullptr); }

void RegisterTransientFile(const char* systemPath) {
  process.transientFileSet = 0;
  if (systemPath == nullptr) return;
  const std::string host = HostPathOf(systemPath);
  if (host.size() >= sizeof process.transientFile) return;
  std::memcpy(process.transientFile, host.c_str(), host.size() + 1);
  process.transientFileSet = 1;
}
