#pragma once
// Test control of the simulated line driver: choose the simulator file, read the
// reason of a failed InitDll, inject device faults and read back what the driver
// keeps. Only tests and demos use it; the program itself sees only zelan.h.
#include "zelan.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ZELAN_SIM_MAX_PHASES = 64, ZELAN_SIM_TEXT = 1024 };

/* What the driver keeps for one line. */
typedef struct ZelanSimLineInfo {
    int32_t Assigned;
    int32_t Listening;
    int32_t ListenLevel;
    int32_t SensLevel;
    int32_t DtmfLevel;
    int32_t LineType;
    int32_t TimeParams[ZELAN_TIME_PARAM_COUNT];
    int32_t CallCount; /* calls accepted on this line since InitDll */
} ZelanSimLineInfo;

/* The last call accepted on a line and the plan it follows. */
typedef struct ZelanSimCallInfo {
    char DialString[ZELAN_SIM_TEXT];
    int32_t DialMode;
    int32_t MessageSlot;
    int32_t ConfirmSlot;
    int32_t ConfirmMethod;
    int32_t Attempt; /* attempt of this number (its digits) since InitDll, from 1 */
    int32_t Result;  /* the result the call ends with */
    int32_t Flag;
    int32_t PhaseCount; /* phases of the plan; at most ZELAN_SIM_MAX_PHASES are listed */
    int32_t PhaseStates[ZELAN_SIM_MAX_PHASES];
    int32_t PhaseMs[ZELAN_SIM_MAX_PHASES]; /* simulated ms, before the time scale */
} ZelanSimCallInfo;

/* Driver-wide switches and files. */
typedef struct ZelanSimGlobalInfo {
    int32_t ConfirmOn;
    int32_t AdvancedDtmfConfirm;
    int32_t DumpEnabled;
    int32_t LogEnabled;
    int32_t CallCount; /* calls accepted since InitDll */
    int32_t SoundSlot;
    int32_t ConfirmSlot;
    char SoundFile[ZELAN_SIM_TEXT];
    char ConfirmFile[ZELAN_SIM_TEXT];
    char LogFile[ZELAN_SIM_TEXT];
    char ConfigSource[ZELAN_SIM_TEXT]; /* the simulator file read; empty: built-in set-up */
} ZelanSimGlobalInfo;

/* The simulator file the next InitDll reads, ahead of ZELAN_SIM and the program
   folder; NULL returns to those. */
int32_t zelanSimUseFile(const char* path);
/* Why the last InitDll failed ("file:line: reason"); empty after a success.
   Copies at most size - 1 bytes and a terminating zero; returns the full length. */
int32_t zelanSimLastError(char* buffer, int32_t size);
/* Device state from now on (1 to 9); 0 clears it. 6 stops every board, 7 to 9 the
   board 1 to 3: their calls end without a result and their lines report 0. */
int32_t zelanSimInjectDeviceState(int32_t state);
int32_t zelanSimGetLineInfo(int32_t board, int32_t channel, ZelanSimLineInfo* info);
/* ZELAN_ERR_STATE when no call was accepted on the line since InitDll. */
int32_t zelanSimGetLastCall(int32_t board, int32_t channel, ZelanSimCallInfo* info);
int32_t zelanSimGetGlobalInfo(ZelanSimGlobalInfo* info);

#ifdef __cplusplus
} /* extern "C" */
#endif
