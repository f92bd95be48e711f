// The interval timers that post an event semaphore. A timer is a timerfd that the semaphore's
// wait polls beside the semaphore itself: no thread runs between ticks.
#pragma once

#include <cstddef>

#include "Os2Types.h"

// The descriptors of the timers that post the semaphore, at most `room` of them; returns how
// many.
std::size_t TimerDescriptorsOf(HEV hev, int* descriptors, std::size_t room);
// Takes the periods that have passed from every timer of the semaphore; returns how many.
ULONG TakeTimerPosts(HEV hev);
