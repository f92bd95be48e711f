// The reference walk: single-threaded, openat and getdents64, recursing into directories by
// d_type only, names compared case-insensitively.
#pragma once

#include <string>

long PlainWalk(const std::string& root, const std::string& wantedName);
// The same walk with an fstat of every directory it opens: the least a walk costs that learns
// each directory's identity and change time as it reads it.
long PlainWalkStatingDirectories(const std::string& root, const std::string& wantedName);
// The least a walk costs that keeps what a listing cache must know and reads as it must: every
// directory watched by its path (on `watchFd`, an inotify instance) before it is opened by its
// path, its fstat, all of its entries read and the directory closed before its subdirectories
// are walked.
long PlainWalkWatchingDirectories(const std::string& root, const std::string& wantedName, int watchFd);
int NewWatchInstance();
