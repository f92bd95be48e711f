// Built without sd-bus: no session bus, so no players.
#include "MediaPlayers.h"

ULONG WinQueryPlayerFiles(PLAYERFILE*, ULONG) { return 0; }
bool WinPlayerBusAvailable() { return false; }
void WinReleasePlayers() {}
