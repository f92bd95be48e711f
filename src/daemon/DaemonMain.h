// The daemon's whole run: start-up, the tick loop and shut-down. Never returns; the process
// ends with exit code 0 after a key press, 1 after a failure line, 254 without configuration.
#pragma once

#include "BoundedText.h"

class ConfigFile;

[[noreturn]] void DaemonMain();

// The path of vodiru.ctl: beside the executable.
Text ConfigPath();
// Copies the settings into the program-wide values, as start-up does.
void ReadSettings(const ConfigFile& config);
