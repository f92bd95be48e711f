/*
 * Runs the daemon from start to exit: it copies the configuration into program-wide values, starts
 * a timer that posts a semaphore, and calls PlayerProbe after each tick until a key is waiting.
 * The timer and semaphore calls leave their result in ReturnCode, which CheckCall tests, so each
 * check must directly follow its call. Shut-down stops the timer before closing the semaphore it
 * posts.
 */
#include "DaemonMain.h"

#include <string>

#include "ConfigFile.h"
#include "DosSemaphores.h"
#include "DosFind.h"
#include "Kbd.h"
#include "MediaPlayers.h"
#include "KeptSearches.h"
#include "PMWin.h"
#include "PlayerProbe.h"
#include "ProgramValues.h"
#include "Runtime.h"
#include "TextFileWriter.h"
#include "TextHelpers.h"

namespace {

constexpr ULONG kWaitTimeout = 15000;
constexpr std::string_view kConfigName = "vodiru.ctl";

// Writes the failure line of a call of the timer machinery and ends with exit code 1.
void CheckCall(const char* callName) {
  if (ReturnCode == NO_ERROR) return;
  WriteConsoleLine(std::string(callName) + " error: return code = " + std::to_string(ReturnCode));
  DosExit(EXIT_PROCESS, 1);
}

bool KeyWaiting() {
  KBDKEYINFO key{};
  KbdPeek(&key, 0);
  return (key.fbStatus & KBDTRF_FINAL_CHAR_IN) != 0;
}

}  // namespace

// The executable's directory, up to and including its last "\" or ":", and the file name.
Text ConfigPath() {
  char executable[4096] = "";
  if (DosQueryModuleName(0, sizeof executable, executable) != NO_ERROR) executable[0] = '\0';
  const std::string_view path(executable);
  const std::size_t last = path.find_last_of("\\:");
  // The separator is kept, so "C:\APP\VODIRU.EXE" gives "C:\APP\vodiru.ctl". Without a separator
  // the bare file name is left.
  Text configPath(last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1));
  configPath += kConfigName;
  return configPath;
}

void ReadSettings(const ConfigFile& config) {
  ScanInterval = config.GetInt("scan.interval");
  ScanDirectories = config.GetList("scan.directories");
  OutputFileName = config.GetString("output.filename");
  OutputPrefix = config.GetString("output.template.prefix");
  OutputSuffix = config.GetString("output.template.suffix");
  OutputNothing = config.GetString("output.template.nothing");
  OutputLowerize = config.GetBool("output.lowerize");
  const Text encoding = LowerCaseCp866(config.GetString("output.encoding"));
  // Both spellings select UTF-8 in any letter case; another value, or none, leaves code page 866.
  OutputUtf8 = encoding == Text("utf-8") || encoding == Text("utf8");
  OutputAtomic = config.GetBool("output.atomic");
  TagsCodePage = TagCodePageNamed(config.GetString("tags.codepage").View());
  TagsReadAll = LowerCaseCp866(config.GetString("tags.read")) == Text("all");
  ProbeMpris = config.GetBool("probe.mpris");
}

void DaemonMain() {
  RuntimeStartup();
  LastFile = Text();
  FileMatched = false;
  PlayerFound = false;

  const Text configPath = ConfigPath();
  {
    // Lives only in this block: ReadSettings copies what the loop needs, so the entries are freed
    // before the first tick.
    ConfigFile config(configPath);
    if (!config.Exists()) {
      WriteConsoleLine("the configuration file does not exists");
      WriteConsoleLine(configPath.View());
      DosExit(EXIT_PROCESS, 254);
    }
    ReadSettings(config);
  }

  AnchorBlock = WinInitialize(0);
  ReturnCode = DosCreateEventSem(nullptr, &TickSemaphore, DC_SEM_SHARED, 0);
  CheckCall("DosCreateEventSem");
  ReturnCode = DosStartTimer(static_cast<ULONG>(ScanInterval), TickSemaphore, &TickTimer);
  CheckCall("DosStartTimer");

  // The keyboard is looked at once per round, so a key press takes effect only after the current
  // wait and probe are over.
  while (!KeyWaiting()) {
    ReturnCode = DosWaitEventSem(TickSemaphore, kWaitTimeout);
    CheckCall("DosWaitEventSem");
    // Reset before the probe, so a tick that comes during a long probe stays posted and the next
    // wait returns at once.
    ReturnCode = DosResetEventSem(TickSemaphore, &PostCount);
    CheckCall("DosResetEventSem");
    PlayerProbe();
  }

  ReturnCode = DosStopTimer(TickTimer);
  CheckCall("DosStopTimer");
  ReturnCode = DosCloseEventSem(TickSemaphore);
  CheckCall("DosCloseEventSem");
  ScanDirectories.reset();
  ForgetKeptSearches();
  DosReleaseFindCache();
  WinReleasePlayers();
  WinTerminate(AnchorBlock);
  // Printed after the lists, searches and players are released, so the figure does not count them.
  WriteConsoleLine(std::to_string(HeapInUse()));
  DosExit(EXIT_PROCESS, 0);
}
