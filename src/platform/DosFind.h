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
