// Event semaphores on eventfd: a post adds one to the counter, a wait polls it (and the timers
// that post it) without taking anything, and a reset reads the counter back to zero.
#include "DosSemaphores.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "ErrorCodes.h"
#include "SemaphoreTimers.h"
#include "UniqueFd.h"

namespace {

constexpr std::size_t kMaxSemaphores = 16;
// Slot i holds the eventfd of HEV i + 1, or none when free.
std::array<UniqueFd, kMaxSemaphores> semaphoreFds;

// -1 for a handle that names no open semaphore.
int DescriptorOfEventSem(HEV hev) {
  if (hev == 0 || hev > kMaxSemaphores) return -1;
  return semaphoreFds[hev - 1].Get();
}

}  // namespace

APIRET DosCreateEventSem(const char* pszName, HEV* phev, ULONG /*flAttr*/, BOOL32 fState) {
  if (pszName != nullptr) return ERROR_INVALID_PARAMETER;
  for (std::size_t i = 0; i < kMaxSemaphores; ++i) {
    if (semaphoreFds[i].Valid()) continue;
    const int fd = eventfd(fState ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return ApiretFromErrno(errno, nullptr);
    semaphoreFds[i].Reset(fd);
    *phev = static_cast<HEV>(i + 1);
    return NO_ERROR;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

APIRET DosPostEventSem(HEV hev) {
  const int fd = DescriptorOfEventSem(hev);
  if (fd < 0) return ERROR_INVALID_HANDLE;
  const std::uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0) {
    if (errno != EINTR) return ApiretFromErrno(errno, nullptr);
  }
  return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) {
  const int fd = DescriptorOfEventSem(hev);
  if (fd < 0) return ERROR_INVALID_HANDLE;
  using Clock = std::chrono::steady_clock;
  const bool forever = ulTimeout == SEM_INDEFINITE_WAIT;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ulTimeout);
  for (;;) {
    int waitMs = -1;
    if (!forever) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    // The semaphore itself, and the timers that post it.
    constexpr std::size_t kMostTimers = 8;
    int timerFds[kMostTimers];
    const std::size_t timerCount = TimerDescriptorsOf(hev, timerFds, kMostTimers);
    pollfd watch[1 + kMostTimers];
    watch[0] = pollfd{fd, POLLIN, 0};
    for (std::size_t i = 0; i < timerCount; ++i) watch[1 + i] = pollfd{timerFds[i], POLLIN, 0};
    // A timer that expired is a post; the reset takes its count with the semaphore's.
    const int ready = poll(watch, static_cast<nfds_t>(1 + timerCount), waitMs);
    if (ready > 0) return NO_ERROR;
    if (ready == 0) return ERROR_TIMEOUT;
    if (errno != EINTR) return ApiretFromErrno(errno, nullptr);
  }
}

APIRET DosResetEventSem(HEV hev, ULONG* pulPostCt) {
  const int fd = DescriptorOfEventSem(hev);
  if (fd < 0) return ERROR_INVALID_HANDLE;
  // Periods that passed since the last reset count as posts too.
  std::uint64_t count = TakeTimerPosts(hev);
  for (std::uint64_t posted = 0;;) {
    if (read(fd, &posted, sizeof posted) == sizeof posted) {
      count += posted;
      break;
    }
    if (errno == EAGAIN) break;
    if (errno != EINTR) return ApiretFromErrno(errno, nullptr);
  }
  if (count == 0) return ERROR_ALREADY_RESET;
  if (pulPostCt != nullptr) *pulPostCt = static_cast<ULONG>(count);
  return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
  const int fd = DescriptorOfEventSem(hev);
  if (fd < 0) return ERROR_INVALID_HANDLE;
  semaphoreFds[hev - 1].Reset();
  return NO_ERROR;
}
