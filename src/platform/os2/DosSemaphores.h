// Event semaphores and the interval timer that posts them.
#pragma once

#include "Os2Types.h"

// Creates an event semaphore; only unnamed semaphores are supported (pszName must be null).
APIRET DosCreateEventSem(const char* pszName, HEV* phev, ULONG flAttr, BOOL32 fState);
// Posts the semaphore once; the post count grows until the next reset.
APIRET DosPostEventSem(HEV hev);
// Returns 0 once the semaphore is posted, ERROR_TIMEOUT when ulTimeout milliseconds pass first.
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);
// Resets the semaphore and reports how many posts it had; ERROR_ALREADY_RESET when none.
APIRET DosResetEventSem(HEV hev, ULONG* pulPostCt);
APIRET DosCloseEventSem(HEV hev);

// Starts a timer that posts hsem once every msec milliseconds. A period of 0, or one that is
// negative as a signed 32-bit value, is refused with ERROR_INVALID_PARAMETER.
APIRET DosStartTimer(ULONG msec, HEV hsem, HTIMER* phtimer);
APIRET DosStopTimer(HTIMER htimer);
