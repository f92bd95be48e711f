// The eventfd behind an event semaphore, for the timer thread that posts it.
#pragma once

#include "Os2Types.h"

// -1 for a handle that names no open semaphore.
int DescriptorOfEventSem(HEV hev);
