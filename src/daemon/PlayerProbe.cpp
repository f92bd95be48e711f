#include "PlayerProbe.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "FileSearch.h"
#include "MediaPlayers.h"
#include "PMWin.h"
#include "ProgramValues.h"
#include "StatusWriter.h"
#include "TextHelpers.h"
#include "TreePaths.h"

namespace {

constexpr std::string_view kPlayerPrefix = "Brask/2";
constexpr std::size_t kTitleCut = 10;  // the prefix and the three separator bytes after it

void SearchTrees(const Text& playingName) {
  for (std::size_t i = 0; i < ScanDirectories->Count(); ++i) {
    const Text* directory = ScanDirectories->At(i);
    if (directory == nullptr) continue;  // an absent entry names no tree
    FileSearch search;
    search.Callback = OnFileFound;
    search.FileName = playingName;
    search.RootDir = AddBackslash(*directory);
    search.Run();
  }
}

// A player of the session bus knows its file by path: the file is the match in every tree
// that holds it, with no search by name.
void MatchInTrees(const Text& file) {
  if (file.Empty()) return;
  FileAmongTrees playing(file);
  for (std::size_t i = 0; i < ScanDirectories->Count(); ++i) {
    const Text* directory = ScanDirectories->At(i);
    if (directory == nullptr) continue;
    const Text path = playing.PathInside(*directory);
    if (!path.Empty() && FileExists(path)) OnFileFound(path);
  }
}

// The bus's players count as player windows after the desktop's: the paused ones first, so
// that a playing one, coming last, decides.
void ProbeMediaPlayers() {
  constexpr ULONG kMostPlayers = 16;
  PLAYERFILE players[kMostPlayers];
  const ULONG count = std::min(WinQueryPlayerFiles(players, kMostPlayers), kMostPlayers);
  for (const ULONG state : {PLAYER_PAUSED, PLAYER_PLAYING}) {
    for (ULONG i = 0; i < count; ++i) {
      if (players[i].fsState != state) continue;
      PlayerFound = true;
      FileMatched = false;
      // A path longer than a text holds is in no tree the search could report.
      const std::string_view file(players[i].szFile);
      if (file.size() <= Text::kLimit) MatchInTrees(Text(file));
    }
  }
}

}  // namespace

bool IsPlayerTitle(const Text& title) { return title.View().substr(0, kPlayerPrefix.size()) == kPlayerPrefix; }

Text PlayingNameOf(const Text& title) {
  Text name = title;
  name.Delete(0, kTitleCut);
  const Text lastWord = ExtractWord(WordCount(name, kSpaceOnly), name, kSpaceOnly);
  if (!lastWord.Empty() && lastWord.Last() == ']' && name.Length() > lastWord.Length()) {
    name.Truncate(name.Length() - lastWord.Length() - 1);
  }
  return TrimControls(name);
}

void PlayerProbe() {
  const ULONG entries = WinQuerySwitchList(AnchorBlock, nullptr, 0);
  // Computed without overflow, and the length passed is the length allocated, so that no count
  // can make the list run past its block; a block too large to allocate is fatal.
  constexpr std::size_t kHeader = offsetof(SWBLOCK, aswentry);
  const std::size_t entriesThatFit = (ULONG{0xFFFFFFFF} - kHeader) / sizeof(SWENTRY);
  const std::size_t blockSize = (entries < entriesThatFit ? entries : entriesThatFit) * sizeof(SWENTRY) + kHeader;
  auto block = std::make_unique<unsigned char[]>(blockSize);
  auto* switchBlock = reinterpret_cast<SWBLOCK*>(block.get());
  const ULONG count = WinQuerySwitchList(AnchorBlock, switchBlock, static_cast<ULONG>(blockSize));
  PlayerFound = false;
  for (ULONG i = 0; i < count; ++i) {
    const auto* entry = reinterpret_cast<const SWENTRY*>(block.get() + kHeader + i * sizeof(SWENTRY));
    const char* title = entry->swctl.szSwtitle;
    const Text playingTitle(std::string_view(title, strnlen(title, sizeof entry->swctl.szSwtitle)));
    if (!IsPlayerTitle(playingTitle)) continue;
    PlayerFound = true;
    FileMatched = false;
    SearchTrees(PlayingNameOf(playingTitle));
  }
  block.reset();
  if (ProbeMpris) ProbeMediaPlayers();
  if (!FileMatched || !PlayerFound) WriteNothingLine();
}
