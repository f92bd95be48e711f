#include "ListingWatcher.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>

#include "HostPath.h"


namespace {

struct Watcher {
  std::mutex lock;
  std::condition_variable wake;  // a request came, or the thread is to stop or go on
  std::condition_variable idle;  // every queued request is answered
  // requests[0, answered) have their answers; the thread works on requests[answered].
  std::deque<WatchRequest> requests;
  std::size_t answered = 0;
  int inotifyFd = -1;
  bool running = false;
  bool stopping = false;
  bool paused = true;  // a walk is on: the thread leaves the file system to it
  pthread_t thread{};
};

// Set by tests before or while the thread runs; read under the watcher's lock.
bool held = false;

// Made by the first request and destroyed once its thread has ended; a program that ends
// while the thread runs leaves it be.
Watcher* theWatcher = nullptr;

void Answer(int inotifyFd, const std::string& hostPath, WatchRequest* request) {
  const char* path = hostPath.empty() ? "." : hostPath.c_str();
  request->watch = inotify_add_watch(inotifyFd, path, kDirectoryWatchEvents);
  request->error = request->watch < 0 ? errno : 0;
  struct stat info {};
  request->unchanged = request->watch >= 0 && stat(path, &info) == 0 && info.st_ino == request->inode &&
                       info.st_ctim.tv_sec == request->changeTime.tv_sec &&
                       info.st_ctim.tv_nsec == request->changeTime.tv_nsec;
}

void* AnswerRequests(void* argument) {
  Watcher& watcher = *static_cast<Watcher*>(argument);
  std::string hostPath;
  WatchRequest answer;
  std::unique_lock<std::mutex> guard(watcher.lock);
  while (!watcher.stopping) {
    if (held || watcher.paused || watcher.answered == watcher.requests.size()) {
      watcher.idle.notify_all();
      watcher.wake.wait(guard);
      continue;
    }
    answer = watcher.requests[watcher.answered];
    const bool cancelled = answer.owner == nullptr;
    if (!cancelled) {
      hostPath.assign(*answer.systemPath);
      std::replace(hostPath.begin(), hostPath.end(), '\\', '/');
    }
    const int inotifyFd = watcher.inotifyFd;
    guard.unlock();
    if (!cancelled) Answer(inotifyFd, hostPath, &answer);
    guard.lock();
    // Requests before this one may have been taken meanwhile, but none after it.
    WatchRequest& request = watcher.requests[watcher.answered++];
    if (request.owner != nullptr) request = answer;
  }
  return nullptr;
}

// Starts the thread with every signal blocked, so that signals reach the main thread.
bool StartThread(Watcher& watcher) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  watcher.stopping = false;
  watcher.running = pthread_create(&watcher.thread, nullptr, AnswerRequests, &watcher) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return watcher.running;
}

}  // namespace

void RequestWatch(int inotifyFd, const WatchRequest& request) {
  if (theWatcher == nullptr) theWatcher = new Watcher;
  Watcher& watcher = *theWatcher;
  std::unique_lock<std::mutex> guard(watcher.lock);
  watcher.inotifyFd = inotifyFd;
  if (!watcher.running && !StartThread(watcher)) {
    WatchRequest answer = request;
    Answer(inotifyFd, HostPathOf(*request.systemPath), &answer);
    watcher.requests.push_back(answer);
    ++watcher.answered;
    return;
  }
  watcher.requests.push_back(request);
}

void PauseWatching(bool paused) {
  if (theWatcher == nullptr) return;
  Watcher& watcher = *theWatcher;
  {
    std::lock_guard<std::mutex> guard(watcher.lock);
    watcher.paused = paused;
  }
  if (!paused) watcher.wake.notify_all();
}

void TakeWatchAnswers(void (*apply)(const WatchRequest& answer)) {
  if (theWatcher == nullptr) return;
  Watcher& watcher = *theWatcher;
  std::lock_guard<std::mutex> guard(watcher.lock);
  for (std::size_t i = 0; i < watcher.answered; ++i) {
    if (watcher.requests.front().owner != nullptr) apply(watcher.requests.front());
    watcher.requests.pop_front();
  }
  watcher.answered = 0;
}

bool WatchRequestsOutstanding() {
  if (theWatcher == nullptr) return false;
  Watcher& watcher = *theWatcher;
  std::lock_guard<std::mutex> guard(watcher.lock);
  return !watcher.requests.empty();
}

void CancelWatchRequests(const void* owner) {
  if (theWatcher == nullptr) return;
  Watcher& watcher = *theWatcher;
  std::lock_guard<std::mutex> guard(watcher.lock);
  for (WatchRequest& request : watcher.requests) {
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
  Watcher& watcher = *theWatcher;
  std::unique_lock<std::mutex> guard(watcher.lock);
  watcher.idle.wait(guard, [&watcher] { return watcher.answered == watcher.requests.size(); });
}
