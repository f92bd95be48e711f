#include "HostPath.h"

#include <algorithm>

std::string HostPathOf(std::string_view systemPath) {
  std::string host;
  HostPathInto(systemPath, &host);
  return host;
}

void HostPathInto(std::string_view systemPath, std::string* hostPath) {
  hostPath->assign(systemPath);
  std::replace(hostPath->begin(), hostPath->end(), '\\', '/');
}

std::string SystemPathOf(std::string_view hostPath) {
  std::string system(hostPath);
  std::replace(system.begin(), system.end(), '/', '\\');
  return system;
}
