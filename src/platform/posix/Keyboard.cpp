// The keyboard test: a key is waiting when standard input has at least one byte ready.
#include "Kbd.h"

#include <sys/ioctl.h>

APIRET KbdPeek(KBDKEYINFO* pkbci, HKBD /*hkbd*/) {
  *pkbci = KBDKEYINFO{};
  int ready = 0;
  if (ioctl(0, FIONREAD, &ready) == 0 && ready > 0) pkbci->fbStatus = KBDTRF_FINAL_CHAR_IN;
  return NO_ERROR;
}
