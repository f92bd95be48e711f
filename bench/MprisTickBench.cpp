// What a tick costs with probe.mpris on: with no player on the session bus (each tick writes
// the nothing line, as it does with the setting off) and with one mpv playing a file inside the
// tree (the same file at every tick, so the line is not rewritten).
// The benchmark starts a session bus and the player of its own; without them it says so.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "MediaPlayers.h"
#include "PlayerProbe.h"
#include "ProgramValues.h"

namespace {

const std::string kDir = "/tmp/vodiru-bench-mpris";
const std::string kSocket = kDir + "/bus";
const std::string kSong = kDir + "/music/Song.mp3";

pid_t Spawn(const std::vector<std::string>& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Waits up to five seconds for the condition.
template <typename Condition>
bool Within5s(Condition condition) {
  for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

pid_t busPid = -1;
pid_t playerPid = -1;

bool StartBus() {
  std::system(("rm -rf " + kDir + " && mkdir -p " + kDir + "/music").c_str());
  // A second of silence made into an MP3 file by lame.
  if (std::system(("head -c 88200 /dev/zero > " + kDir + "/silence.raw && /usr/bin/lame --quiet -r -s 44.1 "
                   "--bitwidth 16 -m m --id3v1-only --tt Title --ta Artist " + kDir + "/silence.raw " + kSong +
                   " 2>/dev/null").c_str()) != 0) {
    return false;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + kSocket).c_str(), 1);
  busPid = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + kSocket});
  return Within5s([] { return Exists(kSocket); });
}

void PrepareTick(bool mpris = true) {
  const std::string titles = kDir + "/titles";
  std::ofstream(titles) << "";
  setenv("VODIRU_SWITCH_LIST", titles.c_str(), 1);
  ScanDirectories = std::make_unique<StringList>();
  ScanDirectories->Add(kDir + "/music");
  OutputFileName = Text(kDir + "/status.txt");
  ProbeMpris = mpris;
  LastFile = Text();
}

// The same tick without the setting: what the bus adds is the difference.
void SettingOffBench(benchmark::State& state) {
  PrepareTick(false);
  PlayerProbe();
  for (auto _ : state) PlayerProbe();
}

void NoPlayerBench(benchmark::State& state) {
  PrepareTick();
  PlayerProbe();
  for (auto _ : state) PlayerProbe();
}

void OnePlayerBench(benchmark::State& state) {
  PrepareTick();
  playerPid = Spawn({"/usr/bin/mpv", "--no-config", "--script=/usr/lib/mpv-mpris/mpris.so", "--ao=null",
                     "--vo=null", "--no-terminal", "--loop-file=inf", "--audio-file-auto=no", kSong});
  PLAYERFILE files[4];
  if (!Within5s([&] { return WinQueryPlayerFiles(files, 4) == 1; })) {
    state.SkipWithError("mpv with mpv-mpris did not appear on the bus");
    End(playerPid);
    return;
  }
  PlayerProbe();
  for (auto _ : state) PlayerProbe();
  End(playerPid);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Exists("/usr/bin/dbus-daemon") || !Exists("/usr/bin/mpv") || !Exists("/usr/lib/mpv-mpris/mpris.so") ||
      !Exists("/usr/bin/lame")) {
    std::puts("mpris_tick_bench: dbus-daemon, mpv, mpv-mpris or lame is missing; nothing measured");
    return 0;
  }
  if (!StartBus()) {
    std::puts("mpris_tick_bench: no session bus could be started; nothing measured");
    return 0;
  }
  benchmark::RegisterBenchmark("MprisTick/SettingOff", SettingOffBench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("MprisTick/NoPlayer", NoPlayerBench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("MprisTick/OnePlayer", OnePlayerBench)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  WinReleasePlayers();
  End(busPid);
  std::system(("rm -rf " + kDir).c_str());
  return 0;
}
