// Files on POSIX descriptors: an HFILE is the descriptor itself.
#include "DosFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ErrorCodes.h"
#include "HostPath.h"
#include "UniqueFd.h"

namespace {

// Combines access mode and actions into open(2) flags. Create with replace (0x12) gives O_CREAT
// and O_TRUNC; create alone (0x10) gives O_CREAT and O_EXCL, so an existing file makes the open
// fail with EEXIST.
int OpenFlagsFor(ULONG fsOpenFlags, ULONG fsOpenMode) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // opening never waits (FIFOs, devices)
  // Only the low three bits hold the access mode. The mask drops sharing bits: 0x42 (read-write,
  // deny none) selects O_RDWR.
  switch (fsOpenMode & 0x7) {
    case OPEN_ACCESS_WRITEONLY: flags |= O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  if (fsOpenFlags & OPEN_ACTION_CREATE_IF_NEW) flags |= O_CREAT;
  if (fsOpenFlags & OPEN_ACTION_REPLACE_IF_EXISTS) flags |= O_TRUNC;
  // Creating a file with neither "open" nor "replace" for an existing one fails if it exists.
  const ULONG existsAction = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_REPLACE_IF_EXISTS;
  if ((fsOpenFlags & OPEN_ACTION_CREATE_IF_NEW) && !(fsOpenFlags & existsAction)) flags |= O_EXCL;
  return flags;
}

// Clears the record first, so the dates stay zero; only the sizes and the attribute are filled.
void FillStatus(const struct stat& info, FILESTATUS3L* status) {
  *status = FILESTATUS3L{};
  status->cbFile = info.st_size;
  // On Linux st_blocks counts 512-byte units whatever the file system's block size: 8 blocks are
  // 4096 bytes.
  status->cbFileAlloc = static_cast<LONGLONG>(info.st_blocks) * 512;
  status->attrFile = S_ISDIR(info.st_mode) ? FILE_DIRECTORY : FILE_NORMAL;
}

// Resolves through realpath, which allocates the result with malloc, so it is freed with std::free
// once it has been converted.
APIRET QueryFullName(const char* path, char* fullName, ULONG size) {
  const std::string host = HostPathOf(path);
  if (host.empty()) return ERROR_FILE_NOT_FOUND;
  char* resolved = realpath(host.c_str(), nullptr);
  if (resolved == nullptr) return ApiretFromErrno(errno, host.c_str());
  const std::string system = SystemPathOf(resolved);
  std::free(resolved);
  // size includes the terminating NUL: a buffer of 260 bytes takes a path of at most 259. A longer
  // one is refused, never cut.
  if (system.size() >= size) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(fullName, system.c_str(), system.size() + 1);
  return NO_ERROR;
}

}  // namespace

// Opens without waiting, checks the file type if asked, then makes the descriptor blocking. *phf
// is set only on success.
APIRET DosOpen(const char* pszFileName, HFILE* phf, ULONG* pulAction, ULONG /*cbFile*/,
               ULONG /*ulAttribute*/, ULONG fsOpenFlags, ULONG fsOpenMode, void* /*peaop2*/) {
  const std::string host = HostPathOf(pszFileName);
  if (host.empty()) return ERROR_FILE_NOT_FOUND;
  UniqueFd fd(open(host.c_str(), OpenFlagsFor(fsOpenFlags, fsOpenMode), 0666));
  if (!fd.Valid()) return ApiretFromErrno(errno, host.c_str());
  // The check looks at the open descriptor, not the path, so the file tested is the one the caller
  // gets even if the name is replaced meanwhile.
  if (fsOpenFlags & OPEN_FLAGS_REGULAR_FILE_ONLY) {
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  }
  // O_NONBLOCK was wanted for the open alone; clearing it lets later reads and writes wait for
  // data instead of failing with EAGAIN.
  const int status = fcntl(fd.Get(), F_GETFL);
  if (status >= 0) fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK);
  *phf = static_cast<HFILE>(fd.Release());
  if (pulAction != nullptr) *pulAction = 1;
  return NO_ERROR;
}

// One successful read(2) ends the call, even a short one, so a caller that needs the whole amount
// must loop. Only a read interrupted by a signal is repeated.
APIRET DosRead(HFILE hFile, void* pBuffer, ULONG cbRead, ULONG* pcbActual) {
  *pcbActual = 0;
  for (;;) {
    const ssize_t got = read(static_cast<int>(hFile), pBuffer, cbRead);
    if (got >= 0) {
      *pcbActual = static_cast<ULONG>(got);
      return NO_ERROR;
    }
    if (errno != EINTR) return ApiretFromErrno(errno, nullptr);
  }
}

// Loops because write(2) may take only part of the data: of 10 bytes, if 4 go out first, the next
// round offers 6 from offset 4. *pcbActual tells how many were written even when the call fails.
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual) {
  const char* bytes = static_cast<const char*>(pBuffer);
  ULONG done = 0;
  while (done < cbWrite) {
    const ssize_t put = write(static_cast<int>(hFile), bytes + done, cbWrite - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      *pcbActual = done;
      return ApiretFromErrno(errno, nullptr);
    }
    // Leaving the loop here prevents endless retries; done is then short of cbWrite, which gives
    // the disk-full code.
    if (put == 0) break;
    done += static_cast<ULONG>(put);
  }
  *pcbActual = done;
  return done == cbWrite ? NO_ERROR : RUNERROR_DISK_FULL;
}

APIRET DosClose(HFILE hFile) {
  // EINTR counts as closed: Linux has released the descriptor by then, and a second close could
  // hit one that another thread has just been given.
  if (close(static_cast<int>(hFile)) != 0 && errno != EINTR) return ApiretFromErrno(errno, nullptr);
  return NO_ERROR;
}

APIRET DosSetFilePtrL(HFILE hFile, LONGLONG ib, ULONG method, LONGLONG* pibActual) {
  // A method other than FILE_END and FILE_CURRENT seeks from the beginning.
  const int whence = method == FILE_END ? SEEK_END : method == FILE_CURRENT ? SEEK_CUR : SEEK_SET;
  const off_t at = lseek(static_cast<int>(hFile), static_cast<off_t>(ib), whence);
  if (at < 0) return ApiretFromErrno(errno, nullptr);
  if (pibActual != nullptr) *pibActual = at;
  return NO_ERROR;
}

APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, void* pInfo, ULONG cbInfoBuf) {
  if (ulInfoLevel != FIL_STANDARDL) return ERROR_INVALID_LEVEL;
  if (cbInfoBuf < sizeof(FILESTATUS3L)) return ERROR_BUFFER_OVERFLOW;
  struct stat info {};
  if (fstat(static_cast<int>(hf), &info) != 0) return ApiretFromErrno(errno, nullptr);
  FillStatus(info, static_cast<FILESTATUS3L*>(pInfo));
  return NO_ERROR;
}

// FIL_QUERYFULLNAME branches off first because its buffer is text of variable length, not a
// FILESTATUS3. The standard level reuses FillStatus and narrows the result.
APIRET DosQueryPathInfo(const char* pszPathName, ULONG ulInfoLevel, void* pInfoBuf,
                        ULONG cbInfoBuf) {
  if (ulInfoLevel == FIL_QUERYFULLNAME) return QueryFullName(pszPathName, static_cast<char*>(pInfoBuf), cbInfoBuf);
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  const std::string host = HostPathOf(pszPathName);
  if (host.empty()) return ERROR_FILE_NOT_FOUND;
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) return ApiretFromErrno(errno, host.c_str());
  FILESTATUS3L wide;
  FillStatus(info, &wide);
  auto* status = static_cast<FILESTATUS3*>(pInfoBuf);
  *status = FILESTATUS3{};
  // The narrow record has 32 bits for the size, so a file of 5 GiB is given as 4294967295 instead
  // of wrapping to 1 GiB.
  status->cbFile = static_cast<ULONG>(wide.cbFile > LONGLONG{UINT_MAX} ? UINT_MAX : wide.cbFile);
  status->attrFile = wide.attrFile;
  return NO_ERROR;
}

APIRET DosMove(const char* pszOld, const char* pszNew) {
  const std::string from = HostPathOf(pszOld);
  const std::string to = HostPathOf(pszNew);
  // Errors are judged by the target: ENOENT gives 3 when the target's directory is missing,
  // otherwise 2, as for a missing source.
  if (rename(from.c_str(), to.c_str()) != 0) return ApiretFromErrno(errno, to.c_str());
  return NO_ERROR;
}

APIRET DosDelete(const char* pszFile) {
  const std::string host = HostPathOf(pszFile);
  if (unlink(host.c_str()) != 0) return ApiretFromErrno(errno, host.c_str());
  return NO_ERROR;
}

// Listing needs read permission and opening entries needs search permission, so both are asked
// for. An empty host path stands for the current directory.
APIRET DosQueryDirReadable(const char* pszDirectory) {
  const std::string host = HostPathOf(pszDirectory);
  const char* path = host.empty() ? "." : host.c_str();
  // With the effective user, as the open of a listing is checked.
  if (faccessat(AT_FDCWD, path, R_OK | X_OK, AT_EACCESS) != 0) return ApiretFromErrno(errno, path);
  return NO_ERROR;
}

APIRET DosQueryDirWritable(const char* pszDirectory) {
  const std::string host = HostPathOf(pszDirectory);
  const char* path = host.empty() ? "." : host.c_str();
  struct stat info {};
  if (stat(path, &info) != 0) return ApiretFromErrno(errno, path);
  // Checked before the permissions, since an executable regular file could pass the access test
  // too.
  if (!S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
  if (access(path, W_OK | X_OK) != 0) return ApiretFromErrno(errno, path);
  return NO_ERROR;
}
