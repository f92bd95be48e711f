// Not OS/2 calls: the media players of the session bus (the MPRIS interface) that have a local
// file open, paused or playing.
#pragma once

#include "Os2Types.h"

inline constexpr ULONG PLAYER_PAUSED = 1;
inline constexpr ULONG PLAYER_PLAYING = 2;

struct PLAYERFILE {
  ULONG fsState;  // PLAYER_PAUSED or PLAYER_PLAYING
  // The file's absolute path in system form, NUL-terminated; empty when the path cannot be
  // given in that form (longer than the field, or holding a "\" or a NUL byte).
  char szFile[CCHMAXPATH];
};

// Fills up to cEntries entries, one per player in the order of their bus names, and returns
// how many there are. A player that neither plays nor pauses, or whose track is not a file://
// address of this machine, is not listed. Without a session bus: 0; a later call connects
// again. Nothing is ever written to the console.
ULONG WinQueryPlayerFiles(PLAYERFILE* pFiles, ULONG cEntries);
// Whether a session bus can be reached now.
bool WinPlayerBusAvailable();
// Closes the connection to the session bus, if one is open.
void WinReleasePlayers();
