// The process: start-up, its end, the fatal-error report and the heap total.
#pragma once

#include "Os2Types.h"

inline constexpr ULONG EXIT_PROCESS = 1;

// Prepares the process: opens closed standard descriptors on /dev/null, ignores SIGPIPE,
// installs the handlers that end the run on Ctrl-C and end requests, and puts a foreground
// console into key-at-a-time mode without echo.
void RuntimeStartup();

// Restores the console and ends the process with the given exit code.
[[noreturn]] void DosExit(ULONG ulAction, ULONG ulResult);

// Called by DosExit just before the process ends; does nothing. A test build links its own in
// its place to look at the process as it ends.
void AtProcessEnd();

// The information block of the running process; the thread block is not kept (pptib may be
// null).
APIRET DosGetInfoBlocks(void** pptib, PIB** pppib);

// The running executable's full path in system form; hmod must be 0 (the program itself).
APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, char* pch);

// Writes the fatal-error report for an I/O failure with this code and ends with exit code 1.
[[noreturn]] void InOutError(APIRET code);
// Writes the fatal-error report for exhausted memory and ends with exit code 1.
[[noreturn]] void OutOfMemoryError();

// The total usable size of the blocks of dynamic memory allocated since RuntimeStartup and not
// yet freed. What libraries allocate for themselves before that (TagLib's static tables) is
// not the program's and does not count.
std::size_t HeapInUse();

// Names a file (system path, or null for none) that is removed if the process ends by a
// signal or a fatal error while it is registered. The text must stay valid while registered.
void RegisterTransientFile(const char* systemPath);
