/*
 * Swaps path separators byte for byte in a copy, so lengths stay equal.
 */
#include "HostPath.h"

#include <algorithm>

std::string HostPathOf(std::string_view systemPath) {
  std::string host(systemPath);
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

std::string SystemPathOf(std::string_view hostPath) {
  std::string system(hostPath);
  // A "\" already in hostPath stays, so HostPathOf would not restore it.
  std::replace(system.begin(), system.end(), '/', '\\');
  return system;
}
