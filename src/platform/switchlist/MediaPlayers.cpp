// The players are known by following the bus daemon's NameOwnerChanged signals for the
// org.mpris.MediaPlayer2 names, after one ListNames at connection; the signals wait in the
// socket between calls, so no time passes on the bus between ticks. What a player plays is
// asked of it at every call (one GetAll each): players announce their changes unevenly, and
// an answer asked for is current.
#include "MediaPlayers.h"

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <systemd/sd-bus.h>

#include "SwitchListTesting.h"
#include "HostPath.h"

namespace {

constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// A player that does not answer within this time plays nothing for the call.
constexpr std::uint64_t kAnswerTimeoutUsec = 200 * 1000;

bool IsPlayerName(std::string_view name) {
  return name.size() > kPlayerPrefix.size() && name.substr(0, kPlayerPrefix.size()) == kPlayerPrefix;
}

// What one player says of itself; state 0 when it is not a player of a local file.
struct PlayerState {
  ULONG state = 0;
  std::string path;
};

// Calls visit(key, contents) for every entry of an a{sv} dictionary, the message positioned
// at each entry's variant (of the type `contents`), which visit reads or skips. Stops at the
// first failure and returns it.
template <typename Visit>
int ForEachEntry(sd_bus_message* message, Visit visit) {
  int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
    const char* key = nullptr;
    const char* contents = nullptr;
    if ((r = sd_bus_message_read(message, "s", &key)) < 0) return r;
    if ((r = sd_bus_message_peek_type(message, nullptr, &contents)) < 0) return r;
    if ((r = visit(std::string_view(key), std::string_view(contents != nullptr ? contents : ""))) < 0) return r;
    if ((r = sd_bus_message_exit_container(message)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(message);
}

// Reads a variant holding a string.
int ReadString(sd_bus_message* message, std::string* value) {
  const char* text = nullptr;
  const int r = sd_bus_message_read(message, "v", "s", &text);
  if (r >= 0) *value = text;
  return r;
}

// Reads PlaybackStatus and the track's address ("xesam:url" of Metadata) from the answer of
// GetAll.
int ReadPlayerProperties(sd_bus_message* reply, std::string* status, std::string* url) {
  return ForEachEntry(reply, [&](std::string_view key, std::string_view contents) {
    if (key == "PlaybackStatus" && contents == "s") return ReadString(reply, status);
    if (key != "Metadata" || contents != "a{sv}") return sd_bus_message_skip(reply, "v");
    int r = sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, "a{sv}");
    if (r < 0) return r;
    r = ForEachEntry(reply, [&](std::string_view field, std::string_view type) {
      return field == "xesam:url" && type == "s" ? ReadString(reply, url) : sd_bus_message_skip(reply, "v");
    });
    return r < 0 ? r : sd_bus_message_exit_container(reply);
  });
}

// The connection to the session bus and the player names seen on it.
class PlayerBus {
 public:
  ~PlayerBus() { Close(); }

  bool Connect() {
    if (bus_ != nullptr) return true;
    if (sd_bus_open_user(&bus_) < 0) {
      bus_ = nullptr;
      return false;
    }
    // A bus daemon or player that hangs holds a tick up no longer than this.
    sd_bus_set_method_call_timeout(bus_, kAnswerTimeoutUsec);
    // The names are followed before they are listed, so that none appears unseen between.
    if (sd_bus_match_signal(bus_, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", &PlayerBus::OnNameOwnerChanged,
                            this) < 0 ||
        !ListPlayers()) {
      Close();
      return false;
    }
    return true;
  }

  void Close() {
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    players_.clear();
  }

  // Takes in the signals that arrived since the last call; false when the bus is gone.
  bool CatchUp() {
    int r = 0;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0 || sd_bus_is_open(bus_) <= 0) {
      Close();
      return false;
    }
    return true;
  }

  bool IsOpen() const { return bus_ != nullptr; }
  const std::set<std::string>& Players() const { return players_; }

  // Asks a player what it plays; a player that fails to answer plays nothing. A bus that
  // went away in the meantime is closed.
  PlayerState Ask(const std::string& name) {
    PlayerState player;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    std::string status, url;
    int r = sd_bus_message_new_method_call(bus_, &call, name.c_str(), kPlayerPath,
                                           "org.freedesktop.DBus.Properties", "GetAll");
    if (r >= 0) r = sd_bus_message_append(call, "s", kPlayerInterface);
    if (r >= 0) r = sd_bus_call(bus_, call, 0, &error, &reply);
    if (r >= 0) r = ReadPlayerProperties(reply, &status, &url);
    const bool busLost = r < 0 && sd_bus_is_open(bus_) <= 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    if (busLost) Close();
    if (r < 0 || (status != "Playing" && status != "Paused")) return player;
    const std::optional<std::string> path = LocalPathOfFileUrl(url);
    if (!path) return player;
    player.state = status == "Playing" ? PLAYER_PLAYING : PLAYER_PAUSED;
    player.path = *path;
    return player;
  }

 private:
  bool ListPlayers() {
    sd_bus_message* reply = nullptr;
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListNames", &error, &reply, "");
    if (r >= 0) r = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "s");
    const char* name = nullptr;
    while (r >= 0 && (r = sd_bus_message_read(reply, "s", &name)) > 0) {
      if (IsPlayerName(name)) players_.insert(name);
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return r >= 0;
  }

  static int OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0 || !IsPlayerName(name)) return 0;
    auto& players = static_cast<PlayerBus*>(self)->players_;
    if (newOwner[0] == '\0') {
      players.erase(name);
    } else {
      players.insert(name);
    }
    return 0;
  }

  sd_bus* bus_ = nullptr;
  std::set<std::string> players_;  // in bus-name order
};

PlayerBus& Bus() {
  static PlayerBus bus;
  return bus;
}

// The path in system form into the entry's field, or an empty field when it does not fit it.
void FillFile(const std::string& hostPath, PLAYERFILE* entry) {
  entry->szFile[0] = '\0';
  if (hostPath.size() >= sizeof entry->szFile || hostPath.find('\\') != std::string::npos) return;
  const std::string system = SystemPathOf(hostPath);
  std::memcpy(entry->szFile, system.c_str(), system.size() + 1);
}

}  // namespace

ULONG WinQueryPlayerFiles(PLAYERFILE* pFiles, ULONG cEntries) {
  PlayerBus& bus = Bus();
  if (!bus.Connect() || !bus.CatchUp()) return 0;
  ULONG count = 0;
  // A copy: a bus lost while a player is asked is closed, and its names go with it.
  const std::set<std::string> names = bus.Players();
  for (const std::string& name : names) {
    if (!bus.IsOpen()) return 0;
    const PlayerState player = bus.Ask(name);
    if (player.state == 0) continue;
    if (count < cEntries) {
      pFiles[count].fsState = player.state;
      FillFile(player.path, &pFiles[count]);
    }
    ++count;
  }
  return count;
}

bool WinPlayerBusAvailable() { return Bus().Connect(); }

void WinReleasePlayers() { Bus().Close(); }
