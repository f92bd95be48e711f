#include "ConfigCheck.h"
#include "DaemonMain.h"
#include "Runtime.h"

int main(int argc, char** argv) {
  if (argc == 1) DaemonMain();
  // One argument at most: a second one is the usage error.
  const int code = RunCommandLine(argv[argc == 2 ? 1 : 2]);
  DosExit(EXIT_PROCESS, static_cast<ULONG>(code));
}
