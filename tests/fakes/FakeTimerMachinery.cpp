// A stand-in for the semaphore and timer machinery whose calls fail on demand, for the failure
// lines of calls that the real machinery cannot be made to fail. VODIRU_FAKE_FAIL names the
// call and the code it returns, as "DosResetEventSem=6". Every other call succeeds, and a wait
// returns after 5 ms as if the timer had posted.
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

#include "DosSemaphores.h"

namespace {

APIRET FailureOf(const char* call) {
  const char* setting = std::getenv("VODIRU_FAKE_FAIL");
  if (setting == nullptr) return NO_ERROR;
  const std::size_t length = std::strlen(call);
  if (std::strncmp(setting, call, length) != 0 || setting[length] != '=') return NO_ERROR;
  return static_cast<APIRET>(std::strtoul(setting + length + 1, nullptr, 10));
}

}  // namespace

APIRET DosCreateEventSem(const char*, HEV* phev, ULONG, BOOL32) {
  *phev = 1;
  return FailureOf("DosCreateEventSem");
}
APIRET DosPostEventSem(HEV) { return NO_ERROR; }
APIRET DosWaitEventSem(HEV, ULONG) {
  struct timespec pause { 0, 5000000 };
  nanosleep(&pause, nullptr);
  return FailureOf("DosWaitEventSem");
}
APIRET DosResetEventSem(HEV, ULONG* pulPostCt) {
  *pulPostCt = 1;
  return FailureOf("DosResetEventSem");
}
APIRET DosCloseEventSem(HEV) { return FailureOf("DosCloseEventSem"); }
APIRET DosStartTimer(ULONG, HEV, HTIMER* phtimer) {
  *phtimer = 1;
  return FailureOf("DosStartTimer");
}
APIRET DosStopTimer(HTIMER) { return FailureOf("DosStopTimer"); }
