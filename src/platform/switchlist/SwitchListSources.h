// The sources of window titles behind WinQuerySwitchList.
#pragma once

#include <string>
#include <vector>

// The titles of the file named by VODIRU_SWITCH_LIST: one per line (LF or CR LF ends a line, a
// NUL byte ends the title). Returns false when the variable is not set; a missing or unreadable
// file gives true and no titles.
bool ReadTitlesFile(std::vector<std::string>* titles);

// The X display, when DISPLAY is set and libxcb is built in.
void OpenDisplay();
void CloseDisplay();
// Whether the display can be reached now (built without X: false).
bool DisplayAvailable();
// The titles of the display's application windows; false when no display can be reached.
bool ReadDisplayTitles(std::vector<std::string>* titles);

// Cuts a title from the display (UTF-8) to at most `limit` bytes without splitting a character.
std::string CutUtf8(std::string title, std::size_t limit);
