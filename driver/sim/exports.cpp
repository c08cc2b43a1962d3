// The exported C functions: each forwards to the one simulator and lets no
// exception cross the C boundary.
#include "Simulator.h"
#include "sim_control.h"
#include "zelan.h"

using zelan::sim::simulator;

namespace {

// Any exception from f, std::bad_alloc included, becomes ZELAN_ERR_DEVICE (-7). Without the catch,
// an exception leaving this noexcept function would call std::terminate and end the host process.
template <class F> int32_t guarded(F f) noexcept {
    try {
        return f();
    } catch (...) {
        return ZELAN_ERR_DEVICE;
    }
}

} // namespace

extern "C" {

// Each lambda captures its arguments by reference; this is sound only because guarded runs it at
// once, before the export returns.
int32_t InitDll(const char* programFolder) {
    return guarded([&] { return simulator().init(programFolder); });
}
int32_t ShutdownDll(void) {
    return guarded([&] { return simulator().shutdown(); });
}
int32_t StartDll(void) {
    return guarded([&] { return simulator().start(); });
}
int32_t StopDll(void) {
    return guarded([&] { return simulator().stop(); });
}
int32_t GetProgrammState(TProgrammState* state) {
    return guarded([&] { return simulator().programmState(state); });
}
int32_t GetLineState(TLineStateBuffer* buffer) {
    return guarded([&] { return simulator().lineState(buffer); });
}
int32_t AssignLine(int32_t board, int32_t channel) {
    return guarded([&] { return simulator().assign(board, channel); });
}
int32_t FreeLine(int32_t board, int32_t channel) {
    return guarded([&] { return simulator().release(board, channel); });
}
// The seven arguments pass through unchanged, and dialString stays the caller's pointer: nothing
// is copied or checked at this layer.
int32_t CallAbonent(int32_t board, int32_t channel, const char* dialString, int32_t dialMode,
                    int32_t messageSlot, int32_t confirmSlot, int32_t confirmMethod) {
    return guarded([&] {
        return simulator().call(board, channel, dialString, dialMode, messageSlot, confirmSlot,
                                confirmMethod);
    });
}
int32_t ListenLine(int32_t board, int32_t channel, int32_t on) {
    return guarded([&] { return simulator().listen(board, channel, on); });
}
int32_t SetListenLevel(int32_t board, int32_t channel, int32_t level) {
    return guarded([&] { return simulator().setListenLevel(board, channel, level); });
}
int32_t SetSensLevel(int32_t board, int32_t channel, int32_t level) {
    return guarded([&] { return simulator().setSensLevel(board, channel, level); });
}
int32_t SetDtmfLevel(int32_t board, int32_t channel, int32_t level) {
    return guarded([&] { return simulator().setDtmfLevel(board, channel, level); });
}
// Inside extern "C" the symbol is exported exactly as spelled. Callers link against setLineType,
// dumpEnable, logEnable and setNotifyResultCallback in lower camel case, so renaming any of them
// to match the rest breaks callers.
int32_t setLineType(int32_t board, int32_t channel, int32_t lineType) {
    return guarded([&] { return simulator().setLineType(board, channel, lineType); });
}
// params is forwarded as a raw pointer; zelan.h requires ZELAN_TIME_PARAM_COUNT (7) values behind
// it.
int32_t SetTimeParam(int32_t board, int32_t channel, const int32_t* params) {
    return guarded([&] { return simulator().setTimeParams(board, channel, params); });
}
// LoadSoundFile and LoadConfirmFile share loadFile and differ only in its bool, false here and
// true for the confirmation prompt.
int32_t LoadSoundFile(const char* path, int32_t slot) {
    return guarded([&] { return simulator().loadFile(path, slot, false); });
}
int32_t LoadConfirmFile(const char* path, int32_t slot) {
    return guarded([&] { return simulator().loadFile(path, slot, true); });
}
// The value is forwarded as given; zelan.h treats any non-zero value as on, -1 included.
int32_t SetConfirmOn(int32_t on) {
    return guarded([&] { return simulator().setConfirmOn(on); });
}
int32_t AdvancedDtmfConfirmOn(int32_t on) {
    return guarded([&] { return simulator().setAdvancedDtmf(on); });
}
int32_t dumpEnable(int32_t on) {
    return guarded([&] { return simulator().setDump(on); });
}
int32_t logEnable(const char* path, int32_t on) {
    return guarded([&] { return simulator().setLog(path, on); });
}
int32_t setNotifyResultCallback(ZelanResultCallback callback) {
    return guarded([&] { return simulator().setCallback(callback); });
}

// The test-control functions from sim_control.h go through the same guard, so they too report a
// thrown exception as ZELAN_ERR_DEVICE.
int32_t zelanSimUseFile(const char* path) {
    return guarded([&] { return simulator().useFile(path); });
}
// The return value is the full message length, so a caller can detect truncation when it is at
// least size.
int32_t zelanSimLastError(char* buffer, int32_t size) {
    return guarded([&] { return simulator().lastError(buffer, size); });
}
int32_t zelanSimInjectDeviceState(int32_t state) {
    return guarded([&] { return simulator().injectDeviceState(state); });
}
int32_t zelanSimGetLineInfo(int32_t board, int32_t channel, ZelanSimLineInfo* info) {
    return guarded([&] { return simulator().lineInfo(board, channel, info); });
}
int32_t zelanSimGetLastCall(int32_t board, int32_t channel, ZelanSimCallInfo* info) {
    return guarded([&] { return simulator().lastCall(board, channel, info); });
}
int32_t zelanSimGetGlobalInfo(ZelanSimGlobalInfo* info) {
    return guarded([&] { return simulator().globalInfo(info); });
}

} // extern "C"
