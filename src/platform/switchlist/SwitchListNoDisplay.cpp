// The display source when the build has no X support.
#include "SwitchListSources.h"

void OpenDisplay() {}
void CloseDisplay() {}
bool ReadDisplayTitles(std::vector<std::string>*) { return false; }
bool DisplayAvailable() { return false; }
