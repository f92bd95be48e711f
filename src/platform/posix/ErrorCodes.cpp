/*
 * Translates errno values into the daemon's return codes with a fixed switch; only ENOENT touches
 * the disk again, with a stat that tells a missing directory from a missing file.
 */
#include "ErrorCodes.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// For "/a/b/c.txt" this checks "/a/b"; a directory part that exists but is not a directory counts
// as missing.
bool DirectoryPartExists(const char* hostPath) {
  const char* slash = std::strrchr(hostPath, '/');
  if (slash == nullptr) return true;  // the current directory
  std::string directory(hostPath, static_cast<std::size_t>(slash - hostPath));
  if (directory.empty()) return true;  // the root
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

APIRET ApiretFromErrno(int error, const char* hostPath) {
  switch (error) {
    case ENOENT:
      if (hostPath != nullptr && !DirectoryPartExists(hostPath)) return ERROR_PATH_NOT_FOUND;
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return RUNERROR_DISK_FULL;
    default:
      // The offset keeps unmapped values clear of the OS/2 codes: EIO (5) becomes 1005, not
      // ERROR_ACCESS_DENIED.
      return 1000 + static_cast<APIRET>(error);
  }
}
