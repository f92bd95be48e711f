/*
 * Defines the shared globals with their starting values. ScanDirectories starts null and must be
 * set before a probe goes through the trees, since that dereferences it.
 */
#include "ProgramValues.h"

std::int32_t ScanInterval = 0;
std::unique_ptr<StringList> ScanDirectories;
Text OutputFileName;
Text OutputPrefix;
Text OutputSuffix;
Text OutputNothing;
bool OutputLowerize = false;
bool OutputUtf8 = false;
bool OutputAtomic = false;
TagCodePage TagsCodePage = TagCodePage::Auto;
bool TagsReadAll = false;
bool ProbeMpris = false;

Text LastFile;
bool FileMatched = false;
bool PlayerFound = false;

HAB AnchorBlock = 0;
HEV TickSemaphore = 0;
HTIMER TickTimer = 0;
APIRET ReturnCode = 0;
ULONG PostCount = 0;
