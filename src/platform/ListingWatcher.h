// Sets inotify watches on directories from a thread of its own, so that a walk that reads many
// directories for the first time does not wait for them. The walk reads a directory first and
// asks for its watch after; the thread sets the watch and then looks at the directory once more:
// when it is still the same directory with the same change time, nothing changed between the
// read and the watch, and the listing can be trusted from then on.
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
  // The system path of the directory; it must stay valid until the request is answered and
  // taken, or cancelled.
  const std::string* systemPath = nullptr;
  const void* owner = nullptr;  // who asked; null once cancelled
  std::uint32_t read = 0;       // which read of the directory asked
  // The directory as it was read.
  ino_t inode = 0;
  timespec changeTime{};

  // The answer: the watch descriptor or -1 with the error, and whether the directory was still
  // the one read, unchanged, once watched.
  int watch = -1;
  int error = 0;
  bool unchanged = false;
};

// Queues a request for the watch on `inotifyFd`, starting the thread when none runs. Without a
// thread (it could not be started) the request is answered before this returns.
void RequestWatch(int inotifyFd, const WatchRequest& request);

// While paused, as it is from the first request on, the thread answers nothing: a walk runs
// faster without it.
void PauseWatching(bool paused);

// Hands every answered request that was not cancelled, in the order asked, to `apply`, and
// forgets them; `apply` may call none of these functions.
void TakeWatchAnswers(void (*apply)(const WatchRequest& answer));

// Whether a request is queued or answered but not yet taken.
bool WatchRequestsOutstanding();

// The requests of `owner` are answered to nobody; their paths are no longer read.
void CancelWatchRequests(const void* owner);

// Ends the thread and forgets every request.
void StopWatching();

// For tests and benchmarks: holds the thread back from answering while `on`, and waits until
// every queued request is answered.
void HoldWatching(bool on);
void WaitForWatching();
