#pragma once
// The line driver library "zelan": 22 functions with the C calling convention,
// 32-bit integer arguments and results; a line is (board, channel), both 0-based.
// Every record is pointer-free and packed by its natural 4-byte alignment, so the
// layouts below are the same for 32-bit and 64-bit builds.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZELAN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define ZELAN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

enum {
    ZELAN_MAX_BOARDS = 3,
    ZELAN_MAX_CHANNELS = 12, /* per board */
    ZELAN_MAX_ADAPTERS = 3,  /* line-matching units per board */
    ZELAN_TIME_PARAM_COUNT = 7,
};

/* Results of the functions: 0 is success, everything else a failure. */
enum {
    ZELAN_OK = 0,
    ZELAN_ERR_LINE = -1,         /* board or channel outside the programme state */
    ZELAN_ERR_STATE = -2,        /* not possible in the present programme state */
    ZELAN_ERR_NOT_ASSIGNED = -3, /* the line is not seized */
    ZELAN_ERR_LINE_BUSY = -4,    /* the line is not free (a call is under way) */
    ZELAN_ERR_ARGUMENT = -5,     /* an argument is out of range or missing */
    ZELAN_ERR_FILE = -6,         /* a file is missing, unreadable or malformed */
    ZELAN_ERR_DEVICE = -7,       /* the device reports an error */
};

/* Programme state (TProgrammState.State). */
enum {
    ZELAN_PS_INITIALISING = 1,
    ZELAN_PS_INITIALISED = 2,
    ZELAN_PS_START = 3,
    ZELAN_PS_RUN = 4,
    ZELAN_PS_SHUTDOWN = 5,
    ZELAN_PS_BOARD_ERROR = 6,
};

/* Device state (TLineStateBuffer.DeviceState): 0 no error, 1 to 4 error codes. */
enum {
    ZELAN_DS_OK = 0,
    ZELAN_DS_NOT_STARTED = 5,
    ZELAN_DS_DEVICE_NOT_FOUND = 6,
    ZELAN_DS_BOARD1_ERROR = 7, /* 8 and 9: boards 2 and 3 */
};

/* TLineState: line states and call results share one code set. */
enum {
    ZELAN_LS_DISABLED = -1,
    ZELAN_LS_NOT_READY = 0,
    ZELAN_LS_FREE = 1,
    ZELAN_LS_DIALLING = 2,
    ZELAN_LS_LINE_TEST = 3,
    ZELAN_LS_PAUSE = 4,
    ZELAN_LS_REDIAL = 5,
    ZELAN_LS_NO_LINE = 6,
    ZELAN_LS_NUMBER_PAUSE = 7,
    ZELAN_LS_RINGBACK_ANALYSIS = 8,
    ZELAN_LS_BUSY = 9,
    ZELAN_LS_NO_DIAL_TONE = 10,
    ZELAN_LS_PLAYING_MESSAGE = 11,
    ZELAN_LS_ASKING_CONFIRMATION = 12,
    ZELAN_LS_CONFIRMATION = 13,
    ZELAN_LS_NOTIFIED = 14,
    ZELAN_LS_NO_CONFIRMATION = 15,
    ZELAN_LS_NO_ANSWER = 16,
    ZELAN_LS_BUSY_ANALYSIS = 17,
};

/* Confirmation method handed to CallAbonent (bit 0 touch-tone, bit 1 hang-up). */
enum {
    ZELAN_CONFIRM_DEFAULT = 0,
    ZELAN_CONFIRM_DTMF = 1,
    ZELAN_CONFIRM_HANGUP = 2,
    ZELAN_CONFIRM_EITHER = 3,
};

/* The seven time parameters of a line, in the order SetTimeParam takes them. */
enum {
    ZELAN_TP_DIAL_TONE_PAUSE = 0, /* s: wait for the exchange's dial tone */
    ZELAN_TP_REDIAL_PAUSE = 1,    /* s: pause after busy or no dial tone */
    ZELAN_TP_KPW_WAIT = 2,        /* s: ring-back time before "no answer" */
    ZELAN_TP_BUSY_TIME = 3,       /* count of busy signals that mean busy */
    ZELAN_TP_NO_TONE_TIME = 4,    /* s: wait for the first ring-back tone */
    ZELAN_TP_CONFIRM_PAUSE = 5,   /* s: time given for a confirmation */
    ZELAN_TP_MESSAGES_COUNT = 6,  /* message repeats without confirmation */
};

/* One line-matching unit inside TBoardInfo: 24 bytes. */
typedef struct TAdapterInfo {
    int32_t InitState;     /* index into the initialisation result names */
    int32_t CommandResult; /* index into the command result names */
    int32_t Raw5V;         /* raw reading; volts = Raw5V / 25.5 */
    int32_t Raw12V;        /* raw reading; volts = Raw12V / 17.75 */
    uint16_t VersionMinor;
    uint16_t VersionMajor;
    uint32_t SerialNumber;
} TAdapterInfo;

/* One board: 84 bytes (21 32-bit words). */
typedef struct TBoardInfo {
    uint16_t VersionMinor;
    uint16_t VersionMajor;
    int32_t ChannelCount;
    int32_t AdapterCount; /* 0 to 3 */
    TAdapterInfo Adapters[ZELAN_MAX_ADAPTERS];
} TBoardInfo;

/* What GetProgrammState fills: 260 bytes. */
typedef struct TProgrammState {
    int32_t BoardCount;
    int32_t State; /* ZELAN_PS_* */
    TBoardInfo Boards[ZELAN_MAX_BOARDS];
} TProgrammState;

/* What GetLineState fills: 672 bytes of little-endian 32-bit words.
   Element [b][c] lies at 4 + 48 * b + 4 * c within its array. */
typedef struct TLineStateBuffer {
    int32_t DeviceState;                                     /* ZELAN_DS_* or 1..4 */
    int32_t LineState[ZELAN_MAX_BOARDS][ZELAN_MAX_CHANNELS]; /* TLineState */
    int32_t Result[ZELAN_MAX_BOARDS][ZELAN_MAX_CHANNELS];    /* last call's result */
    int32_t Reserved1[ZELAN_MAX_BOARDS][ZELAN_MAX_CHANNELS];
    int32_t Flags[ZELAN_MAX_BOARDS][ZELAN_MAX_CHANNELS]; /* callers read the low byte */
    uint8_t Reserved2[92];
} TLineStateBuffer;

ZELAN_STATIC_ASSERT(sizeof(TAdapterInfo) == 24, "TAdapterInfo is 24 bytes");
ZELAN_STATIC_ASSERT(offsetof(TAdapterInfo, InitState) == 0, "TAdapterInfo.InitState at 0");
ZELAN_STATIC_ASSERT(offsetof(TAdapterInfo, CommandResult) == 4, "TAdapterInfo.CommandResult at 4");
ZELAN_STATIC_ASSERT(offsetof(TAdapterInfo, Raw5V) == 8, "TAdapterInfo.Raw5V at 8");
ZELAN_STATIC_ASSERT(offsetof(TAdapterInfo, Raw12V) == 12, "TAdapterInfo.Raw12V at 12");
ZELAN_STATIC_ASSERT(offsetof(TAdapterInfo, VersionMinor) == 16, "TAdapterInfo.VersionMinor at 16");
ZELAN_STATIC_ASSERT(offsetof(TAdapterInfo, VersionMajor) == 18, "TAdapterInfo.VersionMajor at 18");
ZELAN_STATIC_ASSERT(offsetof(TAdapterInfo, SerialNumber) == 20, "TAdapterInfo.SerialNumber at 20");

ZELAN_STATIC_ASSERT(sizeof(TBoardInfo) == 84, "TBoardInfo is 84 bytes");
ZELAN_STATIC_ASSERT(offsetof(TBoardInfo, VersionMinor) == 0, "TBoardInfo.VersionMinor at 0");
ZELAN_STATIC_ASSERT(offsetof(TBoardInfo, VersionMajor) == 2, "TBoardInfo.VersionMajor at 2");
ZELAN_STATIC_ASSERT(offsetof(TBoardInfo, ChannelCount) == 4, "TBoardInfo.ChannelCount at 4");
ZELAN_STATIC_ASSERT(offsetof(TBoardInfo, AdapterCount) == 8, "TBoardInfo.AdapterCount at 8");
ZELAN_STATIC_ASSERT(offsetof(TBoardInfo, Adapters) == 12, "TBoardInfo.Adapters at 12 + 24k");

ZELAN_STATIC_ASSERT(sizeof(TProgrammState) == 260, "TProgrammState is 260 bytes");
ZELAN_STATIC_ASSERT(offsetof(TProgrammState, BoardCount) == 0, "TProgrammState.BoardCount at 0");
ZELAN_STATIC_ASSERT(offsetof(TProgrammState, State) == 4, "TProgrammState.State at 4");
ZELAN_STATIC_ASSERT(offsetof(TProgrammState, Boards) == 8, "TProgrammState.Boards at 8");

ZELAN_STATIC_ASSERT(sizeof(TLineStateBuffer) == 672, "TLineStateBuffer is 672 bytes");
ZELAN_STATIC_ASSERT(offsetof(TLineStateBuffer, DeviceState) == 0, "DeviceState at 0");
ZELAN_STATIC_ASSERT(offsetof(TLineStateBuffer, LineState) == 4, "LineState at 4");
ZELAN_STATIC_ASSERT(offsetof(TLineStateBuffer, Result) == 148, "Result at 148");
ZELAN_STATIC_ASSERT(offsetof(TLineStateBuffer, Reserved1) == 292, "Reserved1 at 292");
ZELAN_STATIC_ASSERT(offsetof(TLineStateBuffer, Flags) == 436, "Flags at 436");
ZELAN_STATIC_ASSERT(offsetof(TLineStateBuffer, Reserved2) == 580, "Reserved2 at 580");

/* Called on the driver's own thread when a call ends: (board, channel, result). */
typedef void (*ZelanResultCallback)(int32_t board, int32_t channel, int32_t result);

/* programFolder: where the driver looks for its files; 0 = ready (state 1, then 2). */
int32_t InitDll(const char* programFolder);
/* Last call at program end: stops everything, joins the driver's threads. */
int32_t ShutdownDll(void);
/* 0 = started; the programme state then passes 3 and reaches 4 (RUN). */
int32_t StartDll(void);
/* Ends every call, releases every line; the programme state returns to 2. */
int32_t StopDll(void);
int32_t GetProgrammState(TProgrammState* state);
int32_t GetLineState(TLineStateBuffer* buffer);
/* Seize / release a line for the run. */
int32_t AssignLine(int32_t board, int32_t channel);
int32_t FreeLine(int32_t board, int32_t channel);
/* Starts one call on a free seized line; progress and result come from GetLineState.
   dialString: digits, '#', ',' (pause) and 'w' (wait for dial tone); dialMode 0 pulse,
   1 tone; messageSlot and confirmSlot name the loaded files (1 and 2);
   confirmMethod: ZELAN_CONFIRM_*. */
int32_t CallAbonent(int32_t board, int32_t channel, const char* dialString, int32_t dialMode,
                    int32_t messageSlot, int32_t confirmSlot, int32_t confirmMethod);
/* Routes the line to the sound output: 1 on, 0 off. */
int32_t ListenLine(int32_t board, int32_t channel, int32_t on);
int32_t SetListenLevel(int32_t board, int32_t channel, int32_t level);
/* Input gain level, 0 to 7. */
int32_t SetSensLevel(int32_t board, int32_t channel, int32_t level);
/* Touch-tone amplitude, 0 to 6. */
int32_t SetDtmfLevel(int32_t board, int32_t channel, int32_t level);
int32_t setLineType(int32_t board, int32_t channel, int32_t lineType);
/* params: ZELAN_TIME_PARAM_COUNT values, indexed by ZELAN_TP_*. */
int32_t SetTimeParam(int32_t board, int32_t channel, const int32_t* params);
/* 0 = loaded. */
int32_t LoadSoundFile(const char* path, int32_t slot);
int32_t LoadConfirmFile(const char* path, int32_t slot);
/* -1 (any non-zero) ask for confirmation, 0 do not. */
int32_t SetConfirmOn(int32_t on);
int32_t AdvancedDtmfConfirmOn(int32_t on);
int32_t dumpEnable(int32_t on);
/* Driver log: -1 (any non-zero) on, 0 off. */
int32_t logEnable(const char* path, int32_t on);
/* callback or NULL; after it returns, the old callback is no longer called. */
int32_t setNotifyResultCallback(ZelanResultCallback callback);

#ifdef __cplusplus
} /* extern "C" */
#endif
