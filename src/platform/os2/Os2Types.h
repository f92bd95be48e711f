// The OS/2 types, constants and records through which the rest of the daemon speaks to the
// platform layer. Only the names and layouts the daemon uses are defined.
#pragma once

#include <cstddef>
#include <cstdint>

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL32 = std::uint32_t;
using APIRET = ULONG;

using HEV = ULONG;
using HTIMER = ULONG;
using HAB = ULONG;
using HDIR = ULONG;
using HFILE = ULONG;
using HKBD = USHORT;
using HMODULE = ULONG;
using HWND = ULONG;
using HSWITCH = ULONG;
using HPROGRAM = ULONG;
using PID = ULONG;

// Return codes.
inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_NO_MORE_FILES = 18;
inline constexpr APIRET ERROR_NO_MORE_SEARCH_HANDLES = 113;
inline constexpr APIRET ERROR_BUSY = 170;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
inline constexpr APIRET ERROR_INVALID_LEVEL = 124;
inline constexpr APIRET ERROR_ALREADY_RESET = 300;
inline constexpr APIRET ERROR_TIMEOUT = 640;

// Runtime I/O codes that are not system return codes: a read past the end of a file and a
// write that could not be completed.
inline constexpr APIRET RUNERROR_READ_BEYOND_END = 100;
inline constexpr APIRET RUNERROR_DISK_FULL = 101;

// Semaphores.
inline constexpr ULONG DC_SEM_SHARED = 0x01;
inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFF;

// File attributes.
inline constexpr ULONG FILE_NORMAL = 0x00;
inline constexpr ULONG FILE_READONLY = 0x01;
inline constexpr ULONG FILE_HIDDEN = 0x02;
inline constexpr ULONG FILE_SYSTEM = 0x04;
inline constexpr ULONG FILE_VOLUME_LABEL = 0x08;
inline constexpr ULONG FILE_DIRECTORY = 0x10;
inline constexpr ULONG FILE_ARCHIVED = 0x20;

// Directory enumeration and path information.
inline constexpr HDIR HDIR_CREATE = 0xFFFFFFFF;
inline constexpr ULONG FIL_STANDARD = 1;
inline constexpr ULONG FIL_QUERYFULLNAME = 5;
inline constexpr ULONG FIL_STANDARDL = 11;
inline constexpr std::size_t CCHMAXPATH = 260;
inline constexpr std::size_t CCHMAXPATHCOMP = 256;

// DosOpen flags and modes.
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;
inline constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
inline constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
// Not an OS/2 flag: asks the platform to refuse anything but a regular file, as a text or
// data file must be one.
inline constexpr ULONG OPEN_FLAGS_REGULAR_FILE_ONLY = 0x00010000;

// DosSetFilePtrL origins.
inline constexpr ULONG FILE_BEGIN = 0;
inline constexpr ULONG FILE_CURRENT = 1;
inline constexpr ULONG FILE_END = 2;

inline constexpr HFILE HF_STDIN = 0;
inline constexpr HFILE HF_STDOUT = 1;
inline constexpr HFILE HF_STDERR = 2;

struct FDATE {
  USHORT packed;
};
struct FTIME {
  USHORT packed;
};

struct FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
};
static_assert(sizeof(FILESTATUS3) == 24);

struct FILESTATUS3L {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  LONGLONG cbFile;
  LONGLONG cbFileAlloc;
  ULONG attrFile;
};

struct FILEFINDBUF3 {
  ULONG oNextEntryOffset;
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
  UCHAR cchName;
  char achName[CCHMAXPATHCOMP];
};
static_assert(offsetof(FILEFINDBUF3, achName) == 29);

struct KBDKEYINFO {
  UCHAR chChar;
  UCHAR chScan;
  UCHAR fbStatus;
  UCHAR bNlsShift;
  USHORT fsState;
  ULONG time;
};
inline constexpr UCHAR KBDTRF_FINAL_CHAR_IN = 0x40;

// The process information block; only the process identifiers are filled.
struct PIB {
  PID pib_ulpid;
  PID pib_ulppid;
};

struct SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;
  HPROGRAM hprog;
  PID idProcess;
  ULONG idSession;
  ULONG uchVisibility;
  ULONG fbJump;
  char szSwtitle[64];
  ULONG bProgType;
};
static_assert(sizeof(SWCNTRL) == 96);
static_assert(offsetof(SWCNTRL, szSwtitle) == 28);

struct SWENTRY {
  HSWITCH hswitch;
  SWCNTRL swctl;
};
static_assert(sizeof(SWENTRY) == 100);
static_assert(offsetof(SWENTRY, swctl) + offsetof(SWCNTRL, szSwtitle) == 32);

struct SWBLOCK {
  ULONG cswentry;
  SWENTRY aswentry[1];
};
static_assert(offsetof(SWBLOCK, aswentry) == 4);

inline constexpr std::size_t MAXNAMEL = 60;
inline constexpr std::size_t SWTITLE_BYTES = 63;
