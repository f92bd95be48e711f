#include "ListingWatcher.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>

#include "ThreadDescriptors.h"

namespace {

struct Watcher {
  std::mutex lock;
  std::condition_variable wake;  // a request came, or the thread is to stop or go on
  std::condition_variable idle;  // every request is answered and applied
  // In the order asked; only the thread takes requests off, from the front, once applied.
  std::deque<WatchRequest> requests;
  int inotifyFd = -1;
  WatchClient client{};
  bool running = false;
  bool stopping = false;
  bool paused = true;  // a walk is on: the thread leaves the file system and the cache to it
  pthread_t thread{};
};

// Set by tests before or while the thread runs; read under the watcher's lock.
bool held = false;

// Made when watching starts and destroyed once its thread has ended; a program that ends
// without running its exit handlers leaves it be.
Watcher* theWatcher = nullptr;

// Sets the watch of the directory at `hostPath`, then looks at the directory, and fills in the
// answer.
void AnswerWatchRequest(int inotifyFd, const std::string& hostPath, WatchRequest* request) {
  const char* path = hostPath.empty() ? "." : hostPath.c_str();
  request->watch = inotify_add_watch(inotifyFd, path, kDirectoryWatchEvents);
  request->error = request->watch < 0 ? errno : 0;
  struct stat info;
  request->looked = request->watch >= 0 && stat(path, &info) == 0;
  if (request->looked) {
    request->inode = info.st_ino;
    request->changeTime = info.st_ctim;
  }
  request->answered = true;
}

void* AnswerRequests(void* argument) {
  Watcher& watcher = *static_cast<Watcher*>(argument);
  {
    std::lock_guard<std::mutex> guard(watcher.lock);
    KeepOnlyDescriptorInThisThread(watcher.inotifyFd);
  }
  std::string hostPath;
  std::unique_lock<std::mutex> guard(watcher.lock);
  while (!watcher.stopping) {
    if (held || watcher.paused) {
      watcher.wake.wait(guard);
      continue;
    }
    if (watcher.requests.empty()) {
      watcher.idle.notify_all();
      watcher.wake.wait(guard);
      continue;
    }
    WatchRequest request = watcher.requests.front();
    if (request.owner != nullptr && request.answered) {
      watcher.client.apply(request);
    } else if (request.owner != nullptr) {
      watcher.client.describe(request.owner, &hostPath);
      const int inotifyFd = watcher.inotifyFd;
      guard.unlock();
      AnswerWatchRequest(inotifyFd, hostPath, &request);
      guard.lock();
      // Still at the front: cancelled meanwhile, or answered, to be applied once no walk is on.
      WatchRequest& front = watcher.requests.front();
      if (front.owner != nullptr) {
        front = request;
        continue;
      }
    }
    watcher.requests.pop_front();
  }
  return nullptr;
}

void StopWatchingAtExit() { StopWatching(); }

// Starts the thread with every signal blocked, so that signals reach the main thread. A program
// that ends with the thread running stops it before anything the thread reads is destroyed.
bool StartThread(Watcher& watcher) {
  static bool stoppedAtExit = std::atexit(StopWatchingAtExit) == 0;
  if (!stoppedAtExit) return false;
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  watcher.stopping = false;
  watcher.running = pthread_create(&watcher.thread, nullptr, AnswerRequests, &watcher) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return watcher.running;
}

}  // namespace

bool StartWatching(int inotifyFd, const WatchClient& client) {
  if (theWatcher == nullptr) theWatcher = new Watcher;
  Watcher& watcher = *theWatcher;
  std::lock_guard<std::mutex> guard(watcher.lock);
  watcher.inotifyFd = inotifyFd;
  watcher.client = client;
  return watcher.running || StartThread(watcher);
}

void RequestWatch(const WatchRequest& request) {
  std::lock_guard<std::mutex> guard(theWatcher->lock);
  theWatcher->requests.push_back(request);
}

void PauseWatching(bool paused) {
  if (theWatcher == nullptr) return;
  Watcher& watcher = *theWatcher;
  bool work = false;
  {
    std::lock_guard<std::mutex> guard(watcher.lock);
    watcher.paused = paused;
    work = !paused && !watcher.requests.empty();
  }
  // An idle thread is left asleep.
  if (work) watcher.wake.notify_all();
}

bool WatchRequestsOutstanding() {
  if (theWatcher == nullptr) return false;
  std::lock_guard<std::mutex> guard(theWatcher->lock);
  return !theWatcher->requests.empty();
}

void CancelWatchRequests(const void* owner) {
  if (theWatcher == nullptr) return;
  std::lock_guard<std::mutex> guard(theWatcher->lock);
  for (WatchRequest& request : theWatcher->requests) {
    if (request.owner == owner) request.owner = nullptr;
  }
}

void StopWatching() {
  if (theWatcher == nullptr) return;
  Watcher& watcher = *theWatcher;
  {
    std::lock_guard<std::mutex> guard(watcher.lock);
    watcher.stopping = true;
  }
  watcher.wake.notify_all();
  if (watcher.running) pthread_join(watcher.thread, nullptr);
  delete theWatcher;
  theWatcher = nullptr;
}

void HoldWatching(bool on) {
  if (theWatcher == nullptr) {
    held = on;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(theWatcher->lock);
    held = on;
  }
  theWatcher->wake.notify_all();
}

void WaitForWatching() {
  if (theWatcher == nullptr) return;
  std::unique_lock<std::mutex> guard(theWatcher->lock);
  theWatcher->idle.wait(guard, [] { return theWatcher->requests.empty(); });
}
