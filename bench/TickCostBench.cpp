// The cost of a tick on generated music libraries, next to a plain directory walk and
// `find -iname` on the same tree in the same run; every figure is also given as a ratio to
// the plain walk. At the end the real daemon runs on each tree to report its peak RSS.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <poll.h>
#include <algorithm>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FileSearch.h"
#include "LibraryTree.h"
#include "DosFind.h"
#include "FindTesting.h"
#include "PlainWalk.h"
#include "PlayerProbe.h"
#include "ProgramValues.h"

namespace {

const LibraryTree& Tree(long files) {
  static std::map<long, LibraryTree> trees;
  auto at = trees.find(files);
  if (at == trees.end()) at = trees.emplace(files, EnsureLibraryTree(files)).first;
  return at->second;
}

long matches = 0;
void CountMatch(Text) { ++matches; }

void RunSearch(const LibraryTree& tree, const std::string& name = "") {
  FileSearch search;
  search.Callback = CountMatch;
  search.FileName = name.empty() ? tree.wantedName : name;
  search.RootDir = tree.root + "\\";
  search.Run();
}

// Relates the timed part of a case to plain walks of the same tree timed right before and right
// after it. This machine has slow spells of some seconds: a case and the plain walks around it
// mostly share them, where the plain walk's own repetitions may not. One plain walk of a small
// tree is over in a few milliseconds, and one hiccup would decide the ratio: each side takes
// at least three walks and at least 50 ms of them, and the median of all counts.
class AgainstPlainWalk {
 public:
  explicit AgainstPlainWalk(const LibraryTree& tree) : tree_(tree) { TimePlainWalks(); }
  void Start() { start_ = Clock::now(); }
  void Stop() { timedMs_ += std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }
  // Sets the case's "paired" counter: its time per iteration over the median plain walk.
  void Report(benchmark::State& state) {
    TimePlainWalks();
    std::sort(plainMs_.begin(), plainMs_.end());
    const std::size_t middle = plainMs_.size() / 2;
    const double median = plainMs_.size() % 2 ? plainMs_[middle] : (plainMs_[middle - 1] + plainMs_[middle]) / 2;
    state.counters["paired"] = timedMs_ / static_cast<double>(state.iterations()) / median;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void TimePlainWalks() {
    double spentMs = 0;
    for (int walks = 0; walks < 3 || spentMs < 50; ++walks) {
      const auto begin = Clock::now();
      benchmark::DoNotOptimize(PlainWalk(tree_.root, tree_.wantedName));
      plainMs_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      spentMs += plainMs_.back();
    }
  }
  const LibraryTree& tree_;
  Clock::time_point start_;
  double timedMs_ = 0;
  std::vector<double> plainMs_;
};

void PlainWalkBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(PlainWalk(tree.root, tree.wantedName));
  state.counters["files"] = static_cast<double>(tree.files);
}

void PlainWalkStatingBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  AgainstPlainWalk paired(tree);
  paired.Start();
  for (auto _ : state) benchmark::DoNotOptimize(PlainWalkStatingDirectories(tree.root, tree.wantedName));
  paired.Stop();
  paired.Report(state);
}

// The floor of a first walk: the system calls a listing cache needs, and nothing of its own.
// The watches are given up outside the timed part, as the cache's are before a first walk.
void PlainWalkWatchingBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  AgainstPlainWalk paired(tree);
  for (auto _ : state) {
    state.PauseTiming();
    const int watchFd = NewWatchInstance();
    state.ResumeTiming();
    paired.Start();
    benchmark::DoNotOptimize(PlainWalkWatchingDirectories(tree.root, tree.wantedName, watchFd));
    paired.Stop();
    state.PauseTiming();
    close(watchFd);
    state.ResumeTiming();
  }
  paired.Report(state);
}

void FindInameBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  const std::string command = "find '" + tree.root + "' -iname '" + tree.wantedName + "' >/dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}

void FirstWalkBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  AgainstPlainWalk paired(tree);
  for (auto _ : state) {
    state.PauseTiming();
    DosReleaseFindCache();
    state.ResumeTiming();
    paired.Start();
    RunSearch(tree);
    paired.Stop();
  }
  DosReleaseFindCache();
  paired.Report(state);
}

// A name not searched for before in the run (the names go round far more of them than the
// searches kept), also across repetitions and cases.
std::string NewName(const LibraryTree& tree) {
  static long turn = 0;
  ++turn;
  char name[64];
  std::snprintf(name, sizeof name, "0%ld - Track Title %06ld.mp3", 1 + turn % 9, (turn * 7919) % (tree.files / 10));
  return name;
}

// Searches after a first one over an unchanged tree: of the same name (replayed while the tree
// is shown unchanged) or of a new name each time (a track change, walked). The tree's folders
// are watched, or each validated by its change time, as on NFS, SMB or FUSE, or beyond the
// watch budget.
void LaterSearches(benchmark::State& state, bool byChangeTime, bool newNames) {
  const LibraryTree& tree = Tree(state.range(0));
  if (byChangeTime) {
    CheckListingsByChangeTime(true);
    SetChangeTimeTrust(0);  // the generated tree may be younger than two seconds
  } else {
    DosReleaseFindCache();
  }
  RunSearch(tree);
  AgainstPlainWalk paired(tree);
  paired.Start();
  for (auto _ : state) RunSearch(tree, newNames ? NewName(tree) : "");
  paired.Stop();
  paired.Report(state);
  if (byChangeTime) {
    SetChangeTimeTrust(2'000'000'000);
    CheckListingsByChangeTime(false);
  }
}

void SameNameBench(benchmark::State& state) { LaterSearches(state, false, false); }
void NewNameBench(benchmark::State& state) { LaterSearches(state, false, true); }
void ByChangeTimeBench(benchmark::State& state) { LaterSearches(state, true, false); }
void ByChangeTimeNewNameBench(benchmark::State& state) { LaterSearches(state, true, true); }

void PrepareProbe(const LibraryTree& tree, bool playing) {
  const std::string titles = "/tmp/vodiru-bench-titles";
  std::ofstream(titles) << (playing ? "Brask/2 - " + tree.wantedName + " [3:41]\n" : "Terminal\n");
  setenv("VODIRU_SWITCH_LIST", titles.c_str(), 1);
  ScanDirectories = std::make_unique<StringList>();
  ScanDirectories->Add(tree.root);
  OutputFileName = "\\tmp\\vodiru-bench-status.txt";
  LastFile = Text();
}

void ProbeFirstBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  PrepareProbe(tree, true);
  AgainstPlainWalk paired(tree);
  for (auto _ : state) {
    state.PauseTiming();
    DosReleaseFindCache();
    LastFile = Text();
    state.ResumeTiming();
    paired.Start();
    PlayerProbe();
    paired.Stop();
  }
  DosReleaseFindCache();
  paired.Report(state);
}

void ProbeLaterBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  PrepareProbe(tree, true);
  DosReleaseFindCache();
  PlayerProbe();
  AgainstPlainWalk paired(tree);
  paired.Start();
  for (auto _ : state) PlayerProbe();
  paired.Stop();
  paired.Report(state);
}

void ProbeNoPlayerBench(benchmark::State& state) {
  PrepareProbe(Tree(state.range(0)), false);
  for (auto _ : state) PlayerProbe();
}

// Collects each benchmark's real time per iteration while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median of each benchmark counts; without, its one run.
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        const std::string name = run.run_name.function_name + "/" + run.run_name.args;
        times[name] = run.GetAdjustedRealTime();
        if (const auto counter = run.counters.find("paired"); counter != run.counters.end()) paired[name] = counter->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> paired;  // the median of a case's "paired" counter
};

// The CPU time, in clock ticks, that the process has used so far (user and system).
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return ticks;
}

// Starts the real daemon in a directory of its own with the settings given, the titles file
// holding `titles`, and its standard output a pipe; fills `pid` and the pipe's ends.
bool StartDaemon(const std::string& dir, const std::string& settings, const std::string& titles, pid_t* pid,
                 int* input, int* output) {
  std::system(("cp " VODIRU_BINARY " " + dir + "/vodiru").c_str());
  std::ofstream(dir + "/vodiru.ctl") << settings;
  std::ofstream(dir + "/titles") << titles;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return false;
  *pid = fork();
  if (*pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    setenv("VODIRU_SWITCH_LIST", (dir + "/titles").c_str(), 1);
    execl((dir + "/vodiru").c_str(), "vodiru", nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  *input = in[1];
  *output = out[0];
  return true;
}

std::string PeakRss(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line, peak;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) peak = line.substr(6);
  }
  return peak;
}

// Runs the real daemon on the tree: its peak resident set and CPU share while one file keeps
// playing at 100 ms ticks, and how long a tick takes when ticks run back to back (scan.interval
// 1), counted by the lines the daemon writes: a second player window whose file is in no tree
// makes every tick write the first window's track line and then the nothing line.
void ReportDaemon(const LibraryTree& tree, double plainMs) {
  char dirTemplate[] = "/tmp/vodiru-bench-daemon-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const std::string playing = "Brask/2 - " + tree.wantedName + " [3:41]\n";
  pid_t pid;
  int input, output;
  if (!StartDaemon(dir,
                   "scan.interval 100\r\nscan.directories add " + tree.root + "\r\noutput.filename " +
                       dir + "/status.txt" + "\r\n",
                   playing, &pid, &input, &output)) {
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long steadyTicks = CpuTicks(pid) - before;
  const std::string peak = PeakRss(pid);
  if (write(input, "q", 1) != 1) perror("write");
  char heap[64] = {};
  const ssize_t got = read(output, heap, sizeof heap - 1);
  waitpid(pid, nullptr, 0);
  close(input);
  close(output);
  std::printf("daemon on %ld files, ticking every 100 ms: %.1f%% of a core while one file plays, peak RSS%s, "
              "memory line at the end: %s",
              tree.files, 100.0 * static_cast<double>(steadyTicks) / (3.0 * static_cast<double>(sysconf(_SC_CLK_TCK))),
              peak.c_str(), got > 0 ? heap : "(none)\n");

  if (!StartDaemon(dir, "scan.interval 1\r\nscan.directories add " + tree.root + "\r\n",
                   playing + "Brask/2 - not in any tree.mp3 [0:01]\n", &pid, &input, &output)) {
    return;
  }
  // Lines from the third one on, over three seconds.
  const auto countLines = [&](long wanted, std::chrono::steady_clock::time_point until) {
    char buffer[65536];
    long lines = 0;
    while (lines < wanted && std::chrono::steady_clock::now() < until) {
      pollfd ready{output, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const ssize_t bytes = read(output, buffer, sizeof buffer);
      if (bytes <= 0) break;
      lines += std::count(buffer, buffer + bytes, '\n');
    }
    return lines;
  };
  countLines(4, std::chrono::steady_clock::now() + std::chrono::seconds(120));
  const auto begin = std::chrono::steady_clock::now();
  const long cpuBefore = CpuTicks(pid);
  const long ticks = countLines(1L << 40, begin + std::chrono::seconds(3)) / 2;
  const double cpuMs = 1000.0 * static_cast<double>(CpuTicks(pid) - cpuBefore) / static_cast<double>(sysconf(_SC_CLK_TCK));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  if (ticks > 0) {
    const double tickMs = cpuMs / static_cast<double>(ticks);
    std::printf("daemon on %ld files, ticks back to back (scan.interval 1, two player windows): %ld ticks in "
                "%.1f s, %.4f ms of CPU a tick (two searches, a track line, a nothing line)",
                tree.files, ticks, seconds, tickMs);
    // A filter that left the plain walk out leaves nothing to compare with.
    if (plainMs > 0) std::printf(", %.4fx the plain walk", tickMs / plainMs);
    std::printf("\n");
  }
  if (write(input, "q", 1) != 1) perror("write");
  waitpid(pid, nullptr, 0);
  close(input);
  close(output);
  std::system(("rm -rf " + dir).c_str());
}

std::vector<long> Sizes() {
  std::vector<long> sizes{10000, 100000};
  if (std::getenv("VODIRU_BENCH_MILLION") != nullptr) sizes.push_back(1000000);
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<long> sizes = Sizes();
  for (long files : sizes) Tree(files);
  const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {
      {"PlainWalk", PlainWalkBench},   {"PlainWalkStating", PlainWalkStatingBench},
      {"PlainWalkWatching", PlainWalkWatchingBench},
      {"FindIname", FindInameBench},   {"FirstWalk", FirstWalkBench},
      {"SameName", SameNameBench},     {"NewName", NewNameBench},
      {"ByChangeTime", ByChangeTimeBench}, {"ByChangeTimeNewName", ByChangeTimeNewNameBench},
      {"ProbeFirst", ProbeFirstBench},
      {"ProbeLater", ProbeLaterBench}, {"ProbeNoPlayer", ProbeNoPlayerBench},
  };
  for (const auto& [name, function] : cases) {
    for (long files : sizes) benchmark::RegisterBenchmark(name, function)->Arg(files)->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios to the plain walk of the same tree (real time): of the medians, and the median of\n"
              "each repetition's ratio to the plain walks timed right before and after it (paired):\n");
  for (long files : sizes) {
    const std::string size = std::to_string(files);
    const auto plain = reporter.times.find("PlainWalk/" + size);
    if (plain == reporter.times.end()) continue;
    std::printf("  %s files, plain walk %.2f ms:\n", size.c_str(), plain->second);
    for (const auto& [name, time] : reporter.times) {
      if (name.size() > size.size() && name.compare(name.size() - size.size(), std::string::npos, size) == 0 &&
          name[name.size() - size.size() - 1] == '/') {
        std::printf("    %-24s %10.3f ms  %7.4fx", name.substr(0, name.find('/')).c_str(), time, time / plain->second);
        if (const auto ratio = reporter.paired.find(name); ratio != reporter.paired.end()) {
          std::printf("  paired %7.4fx", ratio->second);
        }
        std::printf("\n");
      }
    }
  }
  for (long files : sizes) {
    const auto plain = reporter.times.find("PlainWalk/" + std::to_string(files));
    ReportDaemon(Tree(files), plain != reporter.times.end() ? plain->second : 0);
  }
  ScanDirectories.reset();
  return 0;
}
