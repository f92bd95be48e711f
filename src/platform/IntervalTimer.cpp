// Interval timers: each timer is a thread that sleeps to absolute deadlines, one period apart,
// and posts its semaphore at each. Stopping wakes the thread at once and joins it.
#include "DosSemaphores.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "EventSemaphoreDescriptor.h"
#include "ThreadDescriptors.h"

namespace {

struct IntervalTimer {
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;
};

constexpr std::size_t kMaxTimers = 8;
std::array<std::unique_ptr<IntervalTimer>, kMaxTimers> timers;

void RunTimer(IntervalTimer* timer, std::chrono::milliseconds period, HEV hsem) {
  KeepOnlyDescriptorInThisThread(DescriptorOfEventSem(hsem));
  auto next = std::chrono::steady_clock::now() + period;
  std::unique_lock<std::mutex> guard(timer->lock);
  while (!timer->stopping) {
    if (timer->wake.wait_until(guard, next, [timer] { return timer->stopping; })) break;
    DosPostEventSem(hsem);
    // Periods that were missed are not made up: the next post is one period from now at most.
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now + period;
  }
}

}  // namespace

APIRET DosStartTimer(ULONG msec, HEV hsem, HTIMER* phtimer) {
  if (msec == 0 || static_cast<LONG>(msec) < 0) return ERROR_INVALID_PARAMETER;
  for (std::size_t i = 0; i < kMaxTimers; ++i) {
    if (timers[i]) continue;
    auto timer = std::make_unique<IntervalTimer>();
    // The timer thread takes no signals, so that Ctrl-C always reaches the main thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    timer->thread = std::thread(RunTimer, timer.get(), std::chrono::milliseconds(msec), hsem);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    timers[i] = std::move(timer);
    *phtimer = static_cast<HTIMER>(i + 1);
    return NO_ERROR;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

APIRET DosStopTimer(HTIMER htimer) {
  if (htimer == 0 || htimer > kMaxTimers || !timers[htimer - 1]) return ERROR_INVALID_HANDLE;
  std::unique_ptr<IntervalTimer> timer = std::move(timers[htimer - 1]);
  {
    std::lock_guard<std::mutex> guard(timer->lock);
    timer->stopping = true;
  }
  timer->wake.notify_all();
  timer->thread.join();
  return NO_ERROR;
}
