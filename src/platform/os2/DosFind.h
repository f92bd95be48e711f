// Directory enumeration.
#pragma once

#include "Os2Types.h"

// Starts an enumeration of the entries that match the last component of pszFileSpec (with "*"
// and "?" as wildcards, ASCII letters matching in either case) in the directory that the rest
// of it names. Only FILEFINDBUF3 records (level FIL_STANDARD), one per call, are delivered.
APIRET DosFindFirst(const char* pszFileSpec, HDIR* phdir, ULONG flAttribute, void* pfindbuf,
                    ULONG cbBuf, ULONG* pcFileNames, ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hDir, void* pfindbuf, ULONG cbfindbuf, ULONG* pcFilenames);
APIRET DosFindClose(HDIR hDir);

// Not OS/2 calls. DosQueryTreeVersion gives a number that stays the same while nothing in the
// tree below pszDirectory (a path ending in "\\") can have changed since the last enumeration
// of the whole tree, and 0 when that cannot be shown; a walk whose results are kept under the
// number may be skipped while it stays. Folders of the tree that no watch follows are shown
// unchanged by a look at each (its change time), taken only when the number is ullKept, the
// one the caller's results were kept under: 0 right after a walk, which has just looked at
// them, to get the number to keep its results under. ERROR_BUSY while an enumeration is open.
APIRET DosQueryTreeVersion(const char* pszDirectory, ULONGLONG ullKept, ULONGLONG* pVersion);
// Forgets the directory listings kept between walks, with everything that keeps them current;
// called at shut-down, before the memory still in use is counted.
void DosReleaseFindCache();
