// Which file systems report every change of a directory to its inotify watch.
#pragma once

// False for file systems whose directories can change without the local kernel seeing it:
// network and cluster file systems changed from another machine, and FUSE, whose daemon may
// change what it serves at any time. `type` is statfs's f_type.
bool WatchesSeeEveryChange(long type);
