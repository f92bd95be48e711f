// The status file: one line saying what plays, or the nothing line.
#pragma once

#include "BoundedText.h"

// Rewrites the status file with the prefix, a space, the nothing text and the suffix.
void WriteNothingLine();
// Called for every file that matches the playing name: unless it is the file written last
// (letter case aside), reads its tag and rewrites the status file with its track line.
void OnFileFound(Text path);
