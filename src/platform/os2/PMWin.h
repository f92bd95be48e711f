// The desktop session: the anchor block and the switch list of window titles.
#pragma once

#include "Os2Types.h"

HAB WinInitialize(ULONG flOptions);
BOOL32 WinTerminate(HAB hab);
// With a null block or a length of 0, the number of entries; otherwise the number of entries
// copied into the block, at most as many as usDataLength bytes hold.
ULONG WinQuerySwitchList(HAB hab, SWBLOCK* pswblk, ULONG usDataLength);

// Not a PM call: where the switch list's titles come from, in words, as a NUL-terminated text
// of at most cbText bytes.
void WinQueryTitleSource(char* pszText, ULONG cbText);
