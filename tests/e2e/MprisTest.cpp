// Players of the session bus: a real bus daemon of the test's own, real mpv players with the
// mpv-mpris plugin playing real MP3 files made by lame, and playerctl as a second client.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <thread>

#include "DaemonRun.h"

namespace {

using namespace std::chrono_literals;

const std::string kDbusDaemon = "/usr/bin/dbus-daemon";
const std::string kMpv = "/usr/bin/mpv";
const std::string kMprisPlugin = "/usr/lib/mpv-mpris/mpris.so";
const std::string kPlayerctl = "/usr/bin/playerctl";
const std::string kLame = "/usr/bin/lame";

// Why the real parts cannot be used here, or empty when they can.
std::string MissingPart() {
  for (const std::string& part : {kDbusDaemon, kMpv, kMprisPlugin, kPlayerctl, kLame}) {
    if (!PathExists(part)) return part + " is missing (scripts/install-deps.sh installs it)";
  }
  return "";
}

// A session bus daemon listening at a socket of its own.
class SessionBus {
 public:
  explicit SessionBus(const std::string& socket) : socket_(socket) { Start(); }

  std::string Address() const { return "unix:path=" + socket_; }
  std::map<std::string, std::string> Environment() const { return {{"DBUS_SESSION_BUS_ADDRESS", Address()}}; }

  void Start() {
    std::remove(socket_.c_str());
    process_ = std::make_unique<ChildProcess>(
        kDbusDaemon, std::map<std::string, std::string>{}, "",
        std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--address=" + Address()});
    WaitUntil([&] { return PathExists(socket_); });
  }
  void Kill() {
    process_->Signal(SIGKILL);
    process_->Wait();
  }

 private:
  std::string socket_;
  std::unique_ptr<ChildProcess> process_;
};

// mpv without sound or picture, playing files in a loop, published on the bus.
class Player {
 public:
  Player(const SessionBus& bus, const std::vector<std::string>& files, bool paused = false) {
    std::vector<std::string> arguments = {"--no-config",  "--script=" + kMprisPlugin, "--ao=null", "--vo=null",
                                          "--no-terminal", "--loop-playlist=inf"};
    if (paused) arguments.push_back("--pause");
    for (const std::string& file : files) arguments.push_back(file);
    process_ = std::make_unique<ChildProcess>(kMpv, bus.Environment(), "", arguments);
  }
  ~Player() { Quit(); }
  // The player's name for playerctl: "mpv", and "mpv.instance<pid>" for the second mpv on a bus.
  std::string Name(bool first) const { return first ? "mpv" : "mpv.instance" + std::to_string(process_->Pid()); }
  void Quit() {
    if (!process_) return;
    process_->Signal(SIGTERM);
    process_->Wait();
    process_.reset();
  }

 private:
  std::unique_ptr<ChildProcess> process_;
};

// Runs playerctl on the bus and returns what it printed.
std::string Playerctl(const SessionBus& bus, const std::string& player, const std::string& command) {
  return ChildProcess(kPlayerctl, bus.Environment(), "", {"--player=" + player, command}).Wait(10s).output;
}

// Waits until the player is on the bus in the state ("Playing", "Paused").
bool PlayerIs(const SessionBus& bus, const std::string& player, const std::string& state) {
  return WaitUntil([&] { return Playerctl(bus, player, "status") == state + "\n"; });
}

// Half a second of silence, 16-bit mono at 44,100 Hz, as a WAV file: the audio of every song.
std::string SilenceWav() {
  const auto little = [](std::uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  const std::uint32_t dataSize = 44100;
  return "RIFF" + little(36 + dataSize, 4) + "WAVEfmt " + little(16, 4) + little(1, 2) + little(1, 2) +
         little(44100, 4) + little(88200, 4) + little(2, 2) + little(16, 2) + "data" + little(dataSize, 4) +
         std::string(dataSize, '\0');
}

class Mpris : public testing::Test {
 protected:
  // Whether mpv loads the plugin and shows on a bus: tried once, with a player of its own.
  static bool PluginLoads() {
    static const bool loads = [] {
      TempDir dir;
      SessionBus bus(dir / "bus");
      WriteFile(dir / "silence.wav", SilenceWav());
      Player player(bus, {dir / "silence.wav"});
      return WaitUntil([&] { return Playerctl(bus, "mpv", "status") == "Playing\n"; });
    }();
    return loads;
  }

  void SetUp() override {
    const std::string missing = MissingPart();
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (!PluginLoads()) GTEST_SKIP() << "mpv does not load " << kMprisPlugin << " or shows on no session bus here";
    bus_ = std::make_unique<SessionBus>(scratch_ / "bus");
    WriteFile(scratch_ / "silence.wav", SilenceWav());
  }

  // An MP3 file made by lame, with an ID3v1 tag only.
  std::string AddSong(const std::string& path, const std::string& title, const std::string& artist) {
    const std::string full = run_.Path(path);
    MakeDirectories(full.substr(0, full.rfind('/')));
    ChildProcess lame(kLame, {}, "",
                      {"--quiet", "--id3v1-only", "--tt", title, "--ta", artist, scratch_ / "silence.wav", full});
    EXPECT_EQ(lame.Wait().exitCode, 0) << path;
    return full;
  }

  void Start(const std::vector<std::string>& trees, std::vector<std::string> extraLines = {"probe.mpris yes"}) {
    run_.Start(trees, extraLines, bus_->Environment());
  }

  // Whether every read of the status file, while the daemon runs ten more ticks, is as asked.
  template <typename Condition>
  bool StatusStaysThroughTicks(Condition condition) {
    const long until = run_.TitleReads() + 20;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (run_.TitleReads() < until && std::chrono::steady_clock::now() < deadline) {
      const std::string status = run_.Status();
      if (!condition(status)) {
        ADD_FAILURE() << "the status file held " << status;
        return false;
      }
    }
    return run_.TitleReads() >= until;
  }

  // The daemon ends on a key; what it wrote to its console is its memory line alone.
  void ExpectQuietEnd() {
    const ProcessResult result = run_.Stop();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "0\r\n");
  }

  TempDir scratch_;
  DaemonRun run_;
  std::unique_ptr<SessionBus> bus_;
};

TEST_F(Mpris, ThePlayingFileIsKnownByItsPathWhateverItsName) {
  struct Case {
    std::string name;
  } cases[] = {
      {"02 Second Söng.mp3"},
      {"Пётр Ильич - Щелкунчик.mp3"},
      {"01 - Alpha Band - First Song (Remastered 2011) [Deluxe Edition Bonus Track].mp3"},
      {"100% #1 & more?.mp3"},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back(AddSong("music/Album/" + c.name, "Title", "Artist"));
  Start({"music"});
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Player player(*bus_, {file});
    EXPECT_TRUE(run_.StatusBecomes("np: Artist - Title\r\n")) << run_.Status();
    player.Quit();
    EXPECT_TRUE(run_.StatusBecomes("np: silence\r\n")) << run_.Status();
  }
  ExpectQuietEnd();
}

TEST_F(Mpris, OfTwoFilesOfTheSameNameThePlayingOneIsReported) {
  const std::string first = AddSong("music/One/Song.mp3", "First", "Album");
  const std::string second = AddSong("music/Two/Song.mp3", "Second", "Album");
  Start({"music"});
  for (const auto& [file, line] : {std::pair{first, "np: Album - First\r\n"}, {second, "np: Album - Second\r\n"}}) {
    Player player(*bus_, {file});
    EXPECT_TRUE(run_.StatusBecomes(line)) << run_.Status();
  }
}

TEST_F(Mpris, PlayerctlPausesSkipsAndStops) {
  AddSong("music/Other.mp3", "Window", "Desktop");
  const std::string one = AddSong("music/One.mp3", "One", "List");
  const std::string two = AddSong("music/Two.mp3", "Two", "List");
  // The desktop window's line comes first at every tick, so that every tick writes the
  // player's line anew.
  run_.SetTitles({"Brask/2 - Other.mp3 [1:00]"});
  Start({"music"});
  Player player(*bus_, {one, two});
  ASSERT_TRUE(run_.StatusBecomes("np: List - One\r\n")) << run_.Status();
  Playerctl(*bus_, "mpv", "pause");
  ASSERT_TRUE(PlayerIs(*bus_, "mpv", "Paused"));
  // A paused player still counts, tick after tick.
  EXPECT_TRUE(run_.RewrittenAs("np: List - One\r\n")) << run_.Status();
  EXPECT_TRUE(run_.RewrittenAs("np: List - One\r\n")) << run_.Status();
  Playerctl(*bus_, "mpv", "play");
  Playerctl(*bus_, "mpv", "next");
  EXPECT_TRUE(run_.StatusBecomes("np: List - Two\r\n")) << run_.Status();
  // A stopped player counts for nothing.
  Playerctl(*bus_, "mpv", "stop");
  EXPECT_TRUE(run_.StatusBecomes("np: Desktop - Window\r\n")) << run_.Status();
  ExpectQuietEnd();
}

TEST_F(Mpris, APlayingPlayerDecidesOverAPausedOne) {
  const std::string inside = AddSong("music/Inside.mp3", "Inside", "Band");
  const std::string outside = AddSong("elsewhere/Outside.mp3", "Outside", "Band");
  Start({"music"});
  Player first(*bus_, {inside});
  ASSERT_TRUE(run_.StatusBecomes("np: Band - Inside\r\n")) << run_.Status();
  // The second player's file is in no tree: were it to come last, every tick would end with
  // the nothing line.
  Player second(*bus_, {outside}, true);
  ASSERT_TRUE(PlayerIs(*bus_, second.Name(false), "Paused"));
  EXPECT_TRUE(StatusStaysThroughTicks([](const std::string& status) { return status == "np: Band - Inside\r\n"; }));
  // The other way round: now the player of the file in no tree plays, and decides.
  Playerctl(*bus_, first.Name(true), "pause");
  Playerctl(*bus_, second.Name(false), "play");
  EXPECT_TRUE(run_.StatusBecomes("np: silence\r\n")) << run_.Status();
}

TEST_F(Mpris, APlayerOfAStreamCountsForNothing) {
  AddSong("music/Other.mp3", "Window", "Desktop");
  const std::string paused = AddSong("music/Paused.mp3", "Paused", "Band");
  run_.SetTitles({"Brask/2 - Other.mp3 [1:00]"});
  Start({"music"});
  Player pausedPlayer(*bus_, {paused}, true);
  ASSERT_TRUE(PlayerIs(*bus_, "mpv", "Paused"));
  Player stream(*bus_, {"av://lavfi:sine=frequency=440"});
  ASSERT_TRUE(PlayerIs(*bus_, stream.Name(false), "Playing"));
  // The paused player decides, after the desktop window, at every tick; were the stream a
  // player window, it would come last and end every tick with the nothing line.
  EXPECT_TRUE(run_.RewrittenAs("np: Band - Paused\r\n")) << run_.Status();
  EXPECT_TRUE(StatusStaysThroughTicks([](const std::string& status) { return status != "np: silence\r\n"; }));
}

TEST_F(Mpris, AFileCountsWhereItLiesInsideATreeByItsPathOrByItsRealPath) {
  AddSong("music/Other.mp3", "Window", "Desktop");
  AddSong("elsewhere/Song.mp3", "Outside", "Band");
  AddSong("library/Song.mp3", "Inside", "Band");
  ASSERT_EQ(symlink(run_.Path("library").c_str(), run_.Path("linked").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere", run_.Path("music/out").c_str()), 0);
  // A desktop window comes first and the player last: a player whose file is in no tree
  // turns the window's line into the nothing line.
  run_.SetTitles({"Brask/2 - Other.mp3 [1:00]"});
  Start({"linked", "music"});
  ASSERT_TRUE(run_.StatusBecomes("np: Desktop - Window\r\n"));
  struct Case {
    std::string file, line;
  } cases[] = {
      {"elsewhere/Song.mp3", "np: silence\r\n"},
      {"library/Song.mp3", "np: Band - Inside\r\n"},         // the tree's real path
      {"linked/Song.mp3", "np: Band - Inside\r\n"},          // the tree's own path
      {"linked/../library/Song.mp3", "np: Band - Inside\r\n"},  // only its real path is inside
      {"music/out/Song.mp3", "np: Band - Outside\r\n"},      // through a link inside a tree
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Player player(*bus_, {run_.Path(c.file)});
    EXPECT_TRUE(run_.StatusBecomes(c.line)) << run_.Status();
    player.Quit();
    EXPECT_TRUE(run_.StatusBecomes("np: Desktop - Window\r\n")) << run_.Status();
  }
  // A file moved away while it plays is no longer inside.
  Player player(*bus_, {run_.Path("library/Song.mp3")});
  ASSERT_TRUE(run_.StatusBecomes("np: Band - Inside\r\n")) << run_.Status();
  ASSERT_EQ(std::rename(run_.Path("library/Song.mp3").c_str(), run_.Path("elsewhere/Moved.mp3").c_str()), 0);
  EXPECT_TRUE(run_.StatusBecomes("np: silence\r\n")) << run_.Status();
}

TEST_F(Mpris, WithoutTheSettingPlayersAreNotSeen) {
  const std::string song = AddSong("music/Song.mp3", "Title", "Artist");
  run_.SetTitles({"Brask/2 - Song.mp3 [1:00]"});
  Start({"music"}, {});
  ASSERT_TRUE(run_.StatusBecomes("np: Artist - Title\r\n"));
  run_.SetTitles({});
  Player player(*bus_, {song});
  ASSERT_TRUE(PlayerIs(*bus_, "mpv", "Playing"));
  // Ticks run (each writes the nothing line anew) and the player is never taken in.
  for (int tick = 0; tick < 20; ++tick) ASSERT_EQ(run_.NextStatus(), "np: silence\r\n");
}

TEST_F(Mpris, ABusThatGoesAwayMeansNoPlayersUntilOneComesBack) {
  const std::string song = AddSong("music/Song.mp3", "Title", "Artist");
  Start({"music"});
  {
    Player player(*bus_, {song});
    ASSERT_TRUE(run_.StatusBecomes("np: Artist - Title\r\n"));
    bus_->Kill();
    EXPECT_TRUE(run_.StatusBecomes("np: silence\r\n")) << run_.Status();
    EXPECT_EQ(run_.NextStatus(), "np: silence\r\n");
  }
  bus_->Start();
  Player player(*bus_, {song});
  EXPECT_TRUE(run_.StatusBecomes("np: Artist - Title\r\n")) << run_.Status();
  ExpectQuietEnd();
}

TEST_F(Mpris, TheCheckSaysWhetherTheBusCanBeReached) {
  TempDir dir;
  const std::string daemon = InstallDaemon(dir, DaemonBinary());
  WriteFile(dir / "vodiru.ctl", "probe.mpris yes\noutput.filename " + dir / "status.txt" + "\n");
  const auto check = [&] { return ChildProcess(daemon, bus_->Environment(), "", {"--check"}).Wait().output; };
  std::string report = check();
  EXPECT_NE(report.find("probe.mpris              yes\n"), std::string::npos) << report;
  EXPECT_NE(report.find("players also come from the session bus (MPRIS), reachable now\n"), std::string::npos) << report;
  bus_->Kill();
  report = check();
  EXPECT_NE(report.find("session bus (MPRIS), not reachable now"), std::string::npos) << report;
}

}  // namespace
