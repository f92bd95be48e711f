// How a failed host call's errno becomes the OS/2-style code that the daemon reports.
#pragma once

#include "Os2Types.h"

// ENOENT gives 2, or 3 when the directory part of hostPath does not exist (hostPath may be
// null); ENOTDIR, ENAMETOOLONG, ELOOP, EINVAL 3; EMFILE, ENFILE 4; EACCES, EPERM, EISDIR,
// EROFS 5; ENOSPC, EDQUOT 101; any other errno e gives 1000 + e.
APIRET ApiretFromErrno(int error, const char* hostPath);
