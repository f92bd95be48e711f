// The command line: with an argument the executable checks the configuration or prints its
// help or version instead of running the daemon.
#pragma once

#include <string_view>

// Handles one argument (--check, --help, --version; anything else is a usage error) and
// returns the exit code: 0, 1 for --check that found problems, 2 for a usage error.
int RunCommandLine(std::string_view argument);
