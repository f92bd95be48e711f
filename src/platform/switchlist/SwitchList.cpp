// The switch list: window titles from a titles file, an X display, or nowhere.
#include "PMWin.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SwitchListSources.h"
#include "UniqueFd.h"

namespace {

constexpr HAB kAnchorBlock = 1;

std::vector<std::string> CurrentTitles() {
  std::vector<std::string> titles;
  if (ReadTitlesFile(&titles)) return titles;
  titles.clear();
  if (ReadDisplayTitles(&titles)) return titles;
  return {};
}

}  // namespace

bool ReadTitlesFile(std::vector<std::string>* titles) {
  const char* path = std::getenv("VODIRU_SWITCH_LIST");
  if (path == nullptr) return false;
  const UniqueFd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return true;
  struct stat info {};
  std::string content;
  if (fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      content.append(buffer, static_cast<std::size_t>(got));
    }
  }
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    if (line.size() > SWTITLE_BYTES) line.resize(SWTITLE_BYTES);
    titles->push_back(std::move(line));
  }
  return true;
}

std::string CutUtf8(std::string title, std::size_t limit) {
  if (title.size() <= limit) return title;
  std::size_t cut = limit;
  // Back off over continuation bytes to the start of the character that would be split.
  while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
  title.resize(cut);
  return title;
}

HAB WinInitialize(ULONG /*flOptions*/) {
  OpenDisplay();
  return kAnchorBlock;
}

BOOL32 WinTerminate(HAB /*hab*/) {
  CloseDisplay();
  return 1;
}

ULONG WinQuerySwitchList(HAB /*hab*/, SWBLOCK* pswblk, ULONG usDataLength) {
  const std::vector<std::string> titles = CurrentTitles();
  if (pswblk == nullptr || usDataLength == 0) return static_cast<ULONG>(titles.size());
  if (usDataLength < offsetof(SWBLOCK, aswentry)) return 0;
  const std::size_t room = (usDataLength - offsetof(SWBLOCK, aswentry)) / sizeof(SWENTRY);
  const std::size_t count = titles.size() < room ? titles.size() : room;
  pswblk->cswentry = static_cast<ULONG>(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The block holds as many entries as its length allows, beyond the one that SWBLOCK declares.
    auto* entry = reinterpret_cast<SWENTRY*>(reinterpret_cast<char*>(pswblk) +
                                             offsetof(SWBLOCK, aswentry) + i * sizeof(SWENTRY));
    std::memset(entry, 0, sizeof *entry);
    entry->hswitch = static_cast<HSWITCH>(i + 1);
    std::memcpy(entry->swctl.szSwtitle, titles[i].data(), titles[i].size());
  }
  return static_cast<ULONG>(count);
}

void WinQueryTitleSource(char* pszText, ULONG cbText) {
  std::string source;
  if (const char* titles = std::getenv("VODIRU_SWITCH_LIST")) {
    struct stat info {};
    source = std::string("the titles file ") + titles + " (VODIRU_SWITCH_LIST)" +
             (stat(titles, &info) == 0 ? "" : ", which does not exist yet: no windows until it does");
  } else if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    source = std::string("the windows of the X display ") + display + (DisplayAvailable() ? "" : ", which cannot be reached now");
  } else {
    source = "nowhere: neither DISPLAY nor VODIRU_SWITCH_LIST is set, so no window title is ever seen";
  }
  if (cbText == 0) return;
  const std::size_t length = source.size() < cbText - 1 ? source.size() : cbText - 1;
  std::memcpy(pszText, source.data(), length);
  pszText[length] = '\0';
}
