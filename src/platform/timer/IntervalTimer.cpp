// Interval timers on timerfd: each expiry counts as one post of the timer's semaphore, which a
// wait sees and a reset takes. Periods that pass while nobody waits add up in the timer and
// count as posts like any other: the wait after a long tick returns at once.
#include "DosSemaphores.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

#include "ErrorCodes.h"
#include "SemaphoreTimers.h"
#include "UniqueFd.h"

namespace {

struct IntervalTimer {
  UniqueFd fd;
  HEV semaphore = 0;
};

constexpr std::size_t kMaxTimers = 8;
std::array<IntervalTimer, kMaxTimers> timers;

}  // namespace

std::size_t TimerDescriptorsOf(HEV hev, int* descriptors, std::size_t room) {
  std::size_t count = 0;
  for (const IntervalTimer& timer : timers) {
    if (timer.fd.Valid() && timer.semaphore == hev && count < room) descriptors[count++] = timer.fd.Get();
  }
  return count;
}

ULONG TakeTimerPosts(HEV hev) {
  ULONG posts = 0;
  for (const IntervalTimer& timer : timers) {
    if (!timer.fd.Valid() || timer.semaphore != hev) continue;
    std::uint64_t expiries = 0;
    while (read(timer.fd.Get(), &expiries, sizeof expiries) < 0 && errno == EINTR) {
    }
    posts += static_cast<ULONG>(expiries);
  }
  return posts;
}

APIRET DosStartTimer(ULONG msec, HEV hsem, HTIMER* phtimer) {
  if (msec == 0 || static_cast<LONG>(msec) < 0) return ERROR_INVALID_PARAMETER;
  for (std::size_t i = 0; i < kMaxTimers; ++i) {
    if (timers[i].fd.Valid()) continue;
    UniqueFd fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!fd.Valid()) return ApiretFromErrno(errno, nullptr);
    const timespec period{static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1'000'000};
    const itimerspec schedule{period, period};
    if (timerfd_settime(fd.Get(), 0, &schedule, nullptr) != 0) return ApiretFromErrno(errno, nullptr);
    timers[i] = IntervalTimer{std::move(fd), hsem};
    *phtimer = static_cast<HTIMER>(i + 1);
    return NO_ERROR;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

APIRET DosStopTimer(HTIMER htimer) {
  if (htimer == 0 || htimer > kMaxTimers || !timers[htimer - 1].fd.Valid()) return ERROR_INVALID_HANDLE;
  timers[htimer - 1] = IntervalTimer{};
  return NO_ERROR;
}
