// The work of one tick: find the player's windows, search the trees for their files, and
// write the track line or the nothing line.
#pragma once

#include "BoundedText.h"

void PlayerProbe();

// A player window's title reduced to the playing file's name: the first 10 bytes dropped, a
// trailing bracketed word with the space before it dropped, and control bytes trimmed.
Text PlayingNameOf(const Text& title);
// Whether a title belongs to a player window: it begins with "Brask/2", letter case counting.
bool IsPlayerTitle(const Text& title);
