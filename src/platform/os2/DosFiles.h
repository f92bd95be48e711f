// Files, addressed by system paths ("\" separates directories).
#pragma once

#include "Os2Types.h"

// Opens or creates a file. Every failure returns an OS/2-style code; see ErrorCodes.h.
APIRET DosOpen(const char* pszFileName, HFILE* phf, ULONG* pulAction, ULONG cbFile,
               ULONG ulAttribute, ULONG fsOpenFlags, ULONG fsOpenMode, void* peaop2);
// Reads up to cbRead bytes; fewer (0 at the end of the file) is not an error.
APIRET DosRead(HFILE hFile, void* pBuffer, ULONG cbRead, ULONG* pcbActual);
// Writes all cbWrite bytes or fails; a write that makes no progress gives RUNERROR_DISK_FULL.
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual);
APIRET DosClose(HFILE hFile);
APIRET DosSetFilePtrL(HFILE hFile, LONGLONG ib, ULONG method, LONGLONG* pibActual);
// Level FIL_STANDARDL fills a FILESTATUS3L (64-bit sizes).
APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, void* pInfo, ULONG cbInfoBuf);
// Level FIL_STANDARD fills a FILESTATUS3; nothing is opened. Level FIL_QUERYFULLNAME gives the
// path's absolute form with every link, "." and ".." resolved, NUL-terminated (unlike OS/2,
// the path must exist).
APIRET DosQueryPathInfo(const char* pszPathName, ULONG ulInfoLevel, void* pInfoBuf,
                        ULONG cbInfoBuf);
// Renames a file, replacing an existing target.
APIRET DosMove(const char* pszOld, const char* pszNew);
APIRET DosDelete(const char* pszFile);

// Not an OS/2 call: NO_ERROR when the process may list the directory and open what it holds,
// else the code of the reason (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
APIRET DosQueryDirReadable(const char* pszDirectory);
// Not an OS/2 call: NO_ERROR when the process may create and write files in the directory,
// else the code of the reason (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
APIRET DosQueryDirWritable(const char* pszDirectory);
