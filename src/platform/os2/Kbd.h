// The console keyboard.
#pragma once

#include "Os2Types.h"

// Tells whether a key is waiting (KBDTRF_FINAL_CHAR_IN in fbStatus) without consuming it.
APIRET KbdPeek(KBDKEYINFO* pkbci, HKBD hkbd);
