// Sets inotify watches on directories from a thread of its own, so that a walk that reads many
// directories for the first time does not wait for them. The walk reads a directory first and
// asks for its watch after; the thread sets the watch and then looks at the directory once more,
// and the asking side tells from that look whether the directory changed between the read and
// the watch.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/inotify.h>
#include <sys/types.h>

// What a directory's watch reports: entries that come, go or move, and the directory itself
// going away.
inline constexpr std::uint32_t kDirectoryWatchEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct WatchRequest {
  const void* owner = nullptr;  // who asked; null once cancelled
  std::uint32_t read = 0;       // which read of the directory asked

  // The answer: the watch descriptor or -1 with the error, and, once watched, the directory's
  // inode and change time (`looked` false when it could not be looked at).
  bool answered = false;
  bool looked = false;
  int watch = -1;
  int error = 0;
  ino_t inode = 0;
  timespec changeTime{};
};

// The asking side, called on the thread while no walk is on.
struct WatchClient {
  // The host path of the directory of a request's owner.
  void (*describe)(const void* owner, std::string* hostPath);
  void (*apply)(const WatchRequest& answer);
};

// Starts the thread that sets watches on `inotifyFd` for the client, unless it runs; false when
// it cannot be started. The thread answers the requests in order and hands each answer to the
// client, on the thread, while no walk is on; the client's functions may call none of these.
bool StartWatching(int inotifyFd, const WatchClient& client);

// Queues a request, once the thread runs.
void RequestWatch(const WatchRequest& request);

// While paused, as it is from the first request on, the thread neither works nor applies
// anything: a walk runs faster without it, and the cache is the walk's alone.
void PauseWatching(bool paused);

// Whether a request is queued, or answered but not yet applied.
bool WatchRequestsOutstanding();

// The requests of `owner` are answered to nobody; their paths are no longer read.
void CancelWatchRequests(const void* owner);

// Ends the thread and forgets every request.
void StopWatching();

// For tests and benchmarks: holds the thread back while `on`, and waits until every request
// is answered and applied (not while held or during a walk).
void HoldWatching(bool on);
void WaitForWatching();
