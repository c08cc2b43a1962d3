/*
 * Wraps one device opened through the installed backend and drives a PCI board of the family
 * through a two-word mailbox in its mapped status area. CJdxDriver::Open resolves the path, keeps
 * the device and takes a handle number; CJdx32Driver::Open then requests the status mapping, maps
 * the area and sends a reset, closing again if any step fails. Every board command goes through
 * CommandLocked, which writes the data to word 0 and then the mark plus code to word 1. Commands
 * that must wait first poll word 1, without lock_, until the board has taken the last command and
 * the named busy bits are clear.
 */
#include "JdxDriver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zelan::boardtest {

namespace {

// A call outside the limits every caller keeps is a programming error.
void Require(bool ok, const char* text) {
    // Out-of-range arguments end the process here; the caller never gets a false return for them.
    if (!ok) {
        std::fprintf(stderr, "Assertion failed: %s (Jdx32Driver)\n", text);
        std::abort();
    }
}

void Pause(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// Shared by all drivers: each successful Open takes the next number. IsOpen only compares the
// handle with -1.
std::atomic<std::int32_t> CJdxDriver::nextHandle_{1};

CJdxDriver::~CJdxDriver() {
    CloseHandleOnly();
}

bool CJdxDriver::Open(std::uint32_t index, const std::string& name) {
    // Index and name are recorded before the open is tried, so Index and Name report the last
    // attempt even when it failed.
    index_ = index;
    name_ = name;
    // Reopening an open driver drops the old device without a stop request.
    if (IsOpen())
        CloseHandleOnly();
    device_ = OpenJdxDevice(JdxDevicePath(name, index));
    if (!device_)
        return false;
    // The handle is set only after the device exists, so IsOpen never reports a driver without a
    // device.
    handle_ = nextHandle_.fetch_add(1);
    return true;
}

bool CJdxDriver::Close() {
    if (!IsOpen())
        return true;
    // The virtual Stop runs first. Its result is ignored, and Close always reports success.
    Stop();
    CloseHandleOnly();
    return true;
}

void CJdxDriver::CloseHandleOnly() {
    // The handle goes first, so IsOpen turns false before the device is released.
    handle_ = -1;
    device_.reset();
}

CJdx32Driver::~CJdx32Driver() {
    // The base closes the handle without the stop request.
    status_ = nullptr;
}

bool CJdx32Driver::Open(std::uint32_t index, const std::string& name) {
    // Cleared first so that a failed reopen keeps no mapping from the previous open.
    status_ = nullptr;
    if (!CJdxDriver::Open(index, name))
        return false;
    std::uint32_t out[2] = {0, 0};
    std::uint32_t got = 0;
    IJdxDevice* dev = Device();
    bool ok =
        dev->IoControl(kIoctlMapStatus, nullptr, 0, out, sizeof out, &got) && got == sizeof out;
    if (ok) {
        // Only checked for non-zero here and then kept.
        firstPointer_ = out[0];
        ok = firstPointer_ != 0;
    }
    if (ok) {
        IStatusArea* area = dev->MapStatusArea(out[1]);
        ok = area != nullptr;
        status_ = area;
    }
    // Reset is the first mailbox command and uses the area mapped just above.
    if (ok)
        ok = Reset();
    if (!ok) {
        // A failed probe must not keep the device open.
        status_ = nullptr;
        CloseHandleOnly();
    }
    return ok;
}

bool CJdx32Driver::Read(void* buffer, std::uint32_t count, std::uint32_t* done) {
    IJdxDevice* dev = Device();
    // Zeroed before the call, so a caller sees 0 bytes when there is no device and false is
    // returned.
    if (done)
        *done = 0;
    return dev && dev->Read(buffer, count, done);
}

bool CJdx32Driver::Write(const void* buffer, std::uint32_t count, std::uint32_t* done) {
    IJdxDevice* dev = Device();
    if (done)
        *done = 0;
    return dev && dev->Write(buffer, count, done);
}

bool CJdx32Driver::Stop() {
    // Under lock_, so a stop request cannot interleave with a start request or a mailbox command.
    std::lock_guard lock(lock_);
    IJdxDevice* dev = Device();
    std::uint32_t got = 0;
    return dev && dev->IoControl(kIoctlStopTransfer, nullptr, 0, nullptr, 0, &got);
}

bool CJdx32Driver::StartRx(std::uint32_t transferSize, std::int32_t event) {
    std::lock_guard lock(lock_);
    IJdxDevice* dev = Device();
    // Events travel as their 32-bit bit pattern. A receive-only start sends 8 bytes, and StartRxTx
    // sends 16 bytes with the same code.
    std::uint32_t in[2] = {transferSize, static_cast<std::uint32_t>(event)};
    std::uint32_t got = 0;
    return dev && dev->IoControl(kIoctlStartTransfer, in, sizeof in, nullptr, 0, &got);
}

bool CJdx32Driver::StartRxTx(std::uint32_t rxSize, std::uint32_t txSize, std::int32_t rxEvent,
                             std::int32_t txEvent) {
    std::lock_guard lock(lock_);
    IJdxDevice* dev = Device();
    std::uint32_t in[4] = {rxSize, txSize, static_cast<std::uint32_t>(rxEvent),
                           static_cast<std::uint32_t>(txEvent)};
    std::uint32_t got = 0;
    return dev && dev->IoControl(kIoctlStartTransfer, in, sizeof in, nullptr, 0, &got);
}

std::uint32_t CJdx32Driver::GetStatus(unsigned n) {
    std::lock_guard lock(lock_);
    IStatusArea* area = status_.load();
    // Also 0 when nothing is mapped, which a caller cannot tell from a zero word.
    return area ? area->Read(n) : 0;
}

bool CJdx32Driver::ReadBoardStatus(std::uint32_t* word) {
    std::uint32_t w = GetStatus(1);
    // For example, 0x4747000B (a reset not yet taken) returns false and leaves *word unchanged,
    // while 0x00000010 is stored and returns true.
    if ((w & 0xFFFF0000u) == kMailboxMark)
        return false;
    *word = w;
    return true;
}

std::uint32_t CJdx32Driver::ReadWord1Unlocked() {
    // Takes no lock, so polling for up to the timeout does not hold lock_ against other callers.
    IStatusArea* area = status_.load();
    return area ? area->Read(1) : 0;
}

bool CJdx32Driver::WaitStatusClear(std::uint32_t mask, std::uint32_t timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::uint32_t w = ReadWord1Unlocked();
        // A command the board has not taken yet says nothing about the busy bits.
        if ((w & 0xFFFF0000u) != kMailboxMark && (w & mask) == 0)
            return true;
        // The deadline is checked after each read, so even a zero timeout reads word 1 once.
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
            return false;
        std::this_thread::yield();
    }
}

bool CJdx32Driver::CommandLocked(std::uint32_t code, std::uint32_t data) {
    IStatusArea* area = status_.load();
    if (!area)
        return false;
    // The data goes in before the code because the mark in word 1 is what makes the pair a pending
    // command. For example, kCmdGroupMask with data 5 leaves word 0 = 5 and word 1 = 0x47470016.
    area->Write(0, data);
    area->Write(1, kMailboxMark | code);
    return true;
}

bool CJdx32Driver::Command(std::uint32_t code, std::uint32_t data) {
    std::lock_guard lock(lock_);
    return CommandLocked(code, data);
}

bool CJdx32Driver::Reset() {
    return Command(kCmdReset, 0);
}

bool CJdx32Driver::EnableGroup(unsigned group, bool on) {
    Require(group < 6, "group < 6");
    std::lock_guard lock(lock_);
    // The whole six-bit mask is sent each time. For example, enabling groups 2 and 0 sends 0x05,
    // and then disabling group 2 sends 0x01.
    if (on)
        groupMask_ |= 1u << group;
    else
        groupMask_ &= ~(1u << group) & 0x3F;
    return CommandLocked(kCmdGroupMask, groupMask_);
}

std::uint32_t CJdx32Driver::GroupMask() {
    std::lock_guard lock(lock_);
    return groupMask_;
}

bool CJdx32Driver::HaltAdc(const std::uint32_t* block, std::uint32_t adc) {
    // The group is switched off and stays off. The result of EnableGroup is not used, and both
    // commands are sent even if the select fails.
    EnableGroup(block[0], false);
    Pause(20);
    bool ok = Command(kCmdAdcSelect, adc);
    return Command(kCmdAdcHalt, 0) && ok;
}

bool CJdx32Driver::LoadAdcParams(const std::uint32_t* block, std::uint32_t adc) {
    // The sequence is: disable, pause, select, halt, the eight parameters from block[2..9], a wait
    // of up to 200 ms for the load bit, pause, re-enable. block[1] is not read.
    EnableGroup(block[0], false);
    Pause(20);
    Command(kCmdAdcSelect, adc);
    Command(kCmdAdcHalt, 0);
    // The command results are ignored; only the final re-enable decides the return.
    for (int i = 0; i < 8; ++i)
        Command(kCmdAdcParam, block[2 + i]);
    if (!WaitStatusClear(kStatusAdcLoad, 200)) {
        // On timeout the ADC is halted again and its group stays disabled.
        Command(kCmdAdcHalt, 0);
        return false;
    }
    Pause(20);
    return EnableGroup(block[0], true);
}

bool CJdx32Driver::WriteSogl(unsigned unit, std::uint32_t word) {
    Require(unit < 3, "SoglNum < 3");
    // Unit n waits on bit 4+n and sends code 0x18+n. For example, unit 2 waits on 0x40 and sends
    // 0x1A.
    if (!WaitStatusClear(kStatusSoglBusy0 << unit, 500))
        return false;
    return Command(kCmdSogl0 + unit, word);
}

bool CJdx32Driver::SetDac(std::uint32_t value) {
    Require(value < 4096, "Data < 4096");
    if (!WaitStatusClear(kStatusSoglBusy0, 500))
        return false;
    // The value is inverted within 12 bits and sent on unit 0: 0 becomes 0x2FFF and 4095 becomes
    // 0x2000.
    return Command(kCmdSogl0, 0x2000u | (4095u - value));
}

bool CJdx32Driver::WritePultRegister(std::uint32_t address, std::uint32_t data) {
    Require(data < 256, "Data < 256");
    Require(address < 5, "Addr < 5");
    if (!WaitStatusClear(kStatusSoglBusy0, 500))
        return false;
    // For example, address 3 with data 0x7F sends 0x337F on unit 0.
    return Command(kCmdSogl0, 0x3000u | (address << 8) | data);
}

bool CJdx32Driver::ResetWatchdog() {
    return Command(kCmdResetWatchdog, 0);
}

bool CJdx32Driver::SetTxLineMask(std::uint32_t mask) {
    // Only the low 18 bits are sent.
    return Command(kCmdTxLineMask, mask & 0x3FFFFu);
}

bool CJdx32Driver::WriteAonReqPoint(std::uint32_t word) {
    return Command(kCmdAonReqPoint, word);
}

} // namespace zelan::boardtest
