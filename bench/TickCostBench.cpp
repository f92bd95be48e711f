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
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "FileSearch.h"
#include "HostPath.h"
#include "LibraryTree.h"
#include "ListingSource.h"
#include "ListingWatcher.h"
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

void RunSearch(const LibraryTree& tree) {
  FileSearch search;
  search.Callback = CountMatch;
  search.FileName = tree.wantedName;
  search.RootDir = SystemPathOf(tree.root) + "\\";
  search.Run();
}

// Relates the timed part of a case to plain walks of the same tree timed right before and right
// after it. This machine has slow spells of some seconds: a case and the plain walks around it
// mostly share them, where the plain walk's own repetitions may not.
class AgainstPlainWalk {
 public:
  explicit AgainstPlainWalk(const LibraryTree& tree) : tree_(tree) { plainMs_ += PlainWalkMs(); }
  void Start() { start_ = Clock::now(); }
  void Stop() { timedMs_ += std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }
  // Sets the case's "paired" counter: its time per iteration over the mean of the plain walks.
  void Report(benchmark::State& state) {
    plainMs_ += PlainWalkMs();
    state.counters["paired"] = timedMs_ / static_cast<double>(state.iterations()) / (plainMs_ / 2);
  }

 private:
  using Clock = std::chrono::steady_clock;
  double PlainWalkMs() const {
    const auto begin = Clock::now();
    benchmark::DoNotOptimize(PlainWalk(tree_.root, tree_.wantedName));
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  }
  const LibraryTree& tree_;
  Clock::time_point start_;
  double timedMs_ = 0;
  double plainMs_ = 0;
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

void FindInameBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  const std::string command = "find '" + tree.root + "' -iname '" + tree.wantedName + "' >/dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}

// Between first walks no watches are set: removing thousands of them when the cache is released
// leaves the kernel work to do in the background, and that work would fall into the next walk,
// which in the daemon follows no such release.
void FirstWalkBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  AgainstPlainWalk paired(tree);
  HoldWatching(true);
  for (auto _ : state) {
    state.PauseTiming();
    ReleaseListings();
    state.ResumeTiming();
    paired.Start();
    RunSearch(tree);
    paired.Stop();
  }
  HoldWatching(false);
  ReleaseListings();
  paired.Report(state);
}

// The watches of a first walk's directories, which a thread of the platform sets after the walk,
// while the daemon waits for its next tick.
void WatchPassBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  AgainstPlainWalk paired(tree);
  for (auto _ : state) {
    state.PauseTiming();
    ReleaseListings();
    HoldWatching(true);
    RunSearch(tree);
    state.ResumeTiming();
    paired.Start();
    HoldWatching(false);
    WaitForWatching();
    paired.Stop();
  }
  paired.Report(state);
}

void LaterWalkBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  ReleaseListings();
  RunSearch(tree);
  WaitForWatching();
  AgainstPlainWalk paired(tree);
  paired.Start();
  for (auto _ : state) RunSearch(tree);
  paired.Stop();
  paired.Report(state);
}

void PrepareProbe(const LibraryTree& tree, bool playing) {
  const std::string titles = "/tmp/vodiru-bench-titles";
  std::ofstream(titles) << (playing ? "Brask/2 - " + tree.wantedName + " [3:41]\n" : "Terminal\n");
  setenv("VODIRU_SWITCH_LIST", titles.c_str(), 1);
  ScanDirectories = std::make_unique<StringList>();
  ScanDirectories->Add(SystemPathOf(tree.root));
  OutputFileName = "\\tmp\\vodiru-bench-status.txt";
  LastFile = Text();
}

void ProbeFirstBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  PrepareProbe(tree, true);
  AgainstPlainWalk paired(tree);
  HoldWatching(true);  // as for the first walk
  for (auto _ : state) {
    state.PauseTiming();
    ReleaseListings();
    LastFile = Text();
    state.ResumeTiming();
    paired.Start();
    PlayerProbe();
    paired.Stop();
  }
  HoldWatching(false);
  ReleaseListings();
  paired.Report(state);
}

void ProbeLaterBench(benchmark::State& state) {
  const LibraryTree& tree = Tree(state.range(0));
  PrepareProbe(tree, true);
  ReleaseListings();
  PlayerProbe();
  WaitForWatching();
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

// Runs the real daemon on the tree for a few ticks and reads its peak resident set, and how
// much CPU it uses over some seconds while the same file keeps playing.
void ReportDaemonMemory(const LibraryTree& tree) {
  char dirTemplate[] = "/tmp/vodiru-bench-daemon-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  std::system(("cp " VODIRU_BINARY " " + dir + "/vodiru").c_str());
  std::ofstream(dir + "/vodiru.ctl") << "scan.interval 100\r\nscan.directories add " << SystemPathOf(tree.root)
                                     << "\r\noutput.filename " << SystemPathOf(dir + "/status.txt") << "\r\n";
  std::ofstream(dir + "/titles") << "Brask/2 - " << tree.wantedName << " [3:41]\n";
  int input[2], output[2];
  if (pipe(input) != 0 || pipe(output) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    setenv("VODIRU_SWITCH_LIST", (dir + "/titles").c_str(), 1);
    execl((dir + "/vodiru").c_str(), "vodiru", nullptr);
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long steadyTicks = CpuTicks(pid) - before;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line, peak;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) peak = line.substr(6);
  }
  if (write(input[1], "q", 1) != 1) perror("write");
  char heap[64] = {};
  const ssize_t got = read(output[0], heap, sizeof heap - 1);
  waitpid(pid, nullptr, 0);
  std::printf("daemon on %ld files, ticking every 100 ms: %.1f%% of a core while one file plays, peak RSS%s, "
              "memory line at the end: %s",
              tree.files, 100.0 * static_cast<double>(steadyTicks) / (3.0 * static_cast<double>(sysconf(_SC_CLK_TCK))),
              peak.c_str(), got > 0 ? heap : "(none)\n");
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace

BENCHMARK(PlainWalkBench)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWalkStatingBench)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(FindInameBench)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstWalkBench)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(WatchPassBench)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LaterWalkBench)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ProbeFirstBench)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ProbeLaterBench)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ProbeNoPlayerBench)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (long files : {10000L, 100000L}) Tree(files);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios to the plain walk of the same tree (real time): of the medians, and the median of\n"
              "each repetition's ratio to the plain walks timed right before and after it (paired):\n");
  for (const char* size : {"10000", "100000"}) {
    const auto plain = reporter.times.find(std::string("PlainWalkBench/") + size);
    if (plain == reporter.times.end()) continue;
    std::printf("  %s files, plain walk %.2f ms:\n", size, plain->second);
    for (const auto& [name, time] : reporter.times) {
      if (name.size() > std::strlen(size) && name.compare(name.size() - std::strlen(size), std::string::npos, size) == 0 &&
          name[name.size() - std::strlen(size) - 1] == '/') {
        std::printf("    %-24s %10.3f ms  %6.3fx", name.substr(0, name.find('/')).c_str(), time, time / plain->second);
        if (const auto ratio = reporter.paired.find(name); ratio != reporter.paired.end()) {
          std::printf("  paired %6.3fx", ratio->second);
        }
        std::printf("\n");
      }
    }
  }
  for (long files : {10000L, 100000L}) ReportDaemonMemory(Tree(files));
  ScanDirectories.reset();
  return 0;
}
