// The values that exist once for the whole run: the settings, the tick state and the handles
// of the timer machinery. The probe and the status writer read and write them directly.
#pragma once

#include <cstdint>
#include <memory>

#include "BoundedText.h"
#include "CodePages.h"
#include "Os2Types.h"
#include "StringList.h"

extern std::int32_t ScanInterval;  // milliseconds
extern std::unique_ptr<StringList> ScanDirectories;
extern Text OutputFileName;
extern Text OutputPrefix;
extern Text OutputSuffix;
extern Text OutputNothing;
extern bool OutputLowerize;
extern bool OutputUtf8;    // write the artist and the title as UTF-8
extern bool OutputAtomic;  // replace the status file through a temporary file
extern TagCodePage TagsCodePage;  // the code page of the tags' byte text
extern bool TagsReadAll;  // tags through TagLib before ID3v1
extern bool ProbeMpris;    // the session bus's media players count as player windows

extern Text LastFile;
extern bool FileMatched;
extern bool PlayerFound;

extern HAB AnchorBlock;
extern HEV TickSemaphore;
extern HTIMER TickTimer;
extern APIRET ReturnCode;
extern ULONG PostCount;  // delivered by each reset, never read
