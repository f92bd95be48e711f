// The daemon's whole run: start-up, the tick loop and shut-down. Never returns; the process
// ends with exit code 0 after a key press, 1 after a failure line, 254 without configuration.
#pragma once

[[noreturn]] void DaemonMain();
