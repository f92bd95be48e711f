#include "ThreadDescriptors.h"

#include <unistd.h>

void KeepOnlyDescriptorInThisThread(int kept) {
  constexpr int kFirst = 3;  // after the standard three
  // The first call makes the copy and closes in it; when it fails, nothing has changed.
  if (kept <= kFirst) {
    close_range(kept == kFirst ? kFirst + 1 : kFirst, ~0u, CLOSE_RANGE_UNSHARE);
    return;
  }
  const auto keep = static_cast<unsigned>(kept);
  if (close_range(kFirst, keep - 1, CLOSE_RANGE_UNSHARE) == 0) close_range(keep + 1, ~0u, 0);
}
