/*
 * Declares the open-device base, with its handle and owned IJdxDevice, and the mailbox board
 * class, along with the mark, command codes and status bits that the implementation combines in
 * word 1. Derived classes supply transfers, channel count and capability; CJdx32Driver adds the
 * mapped area, the group mask and the mutex that orders mailbox use.
 */
#pragma once
// The local boards through their kernel driver: one opened device (CJdxDriver) and a
// PCI board of the family with its command mailbox (CJdx32Driver).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "JdxDevice.h"

namespace zelan::boardtest {

// The upper half of word 1 while a command is pending; the command code sits in the lower half.
constexpr std::uint32_t kMailboxMark = 0x47470000;

enum MailboxCommand : std::uint32_t {
    kCmdReset = 0x0B,
    kCmdAdcParam = 0x10,
    kCmdAdcHalt = 0x11,
    kCmdAdcSelect = 0x12,
    kCmdGroupMask = 0x16,
    // Units 0..2 give codes 0x18..0x1A.
    kCmdSogl0 = 0x18, // + unit
    kCmdResetWatchdog = 0x1E,
    kCmdTxLineMask = 0x1F,
    kCmdAonReqPoint = 0x20,
};

// Status word 1 bits as the board writes them.
enum StatusBits : std::uint32_t {
    // WriteSogl shifts this bit by the unit, so units 1 and 2 wait on bits 5 and 6.
    kStatusSoglBusy0 = 1u << 4,
    kStatusWatchdogOn = 1u << 7,
    kStatusWatchdogAlarm = 1u << 8,
    kStatusPhotoOpen = 1u << 9,
    kStatusAdcLoad = 1u << 14,
    kStatusOverflow = 1u << 15,
};

class CJdxDriver {
public:
    CJdxDriver() = default;
    virtual ~CJdxDriver();
    CJdxDriver(const CJdxDriver&) = delete;
    CJdxDriver& operator=(const CJdxDriver&) = delete;

    virtual bool Open(std::uint32_t index, const std::string& name);
    virtual bool Close();
    virtual bool Read(void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
    virtual bool Write(const void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
    virtual std::uint32_t ChannelCount() = 0;
    virtual bool Capable() = 0;
    // Does nothing and reports false. Close calls it virtually, so a derived stop runs.
    virtual bool Stop() { return false; }

    // Open state is judged by the handle alone, read atomically without any lock.
    bool IsOpen() const { return handle_.load() != -1; }
    std::uint32_t Index() const { return index_; }
    const std::string& Name() const { return name_; }

protected:
    IJdxDevice* Device() const { return device_.get(); }
    void CloseHandleOnly();

private:
    // -1 while closed.
    std::atomic<std::int32_t> handle_{-1};
    std::uint32_t index_ = 0;
    std::string name_; // no 260-character cut
    std::unique_ptr<IJdxDevice> device_;
    static std::atomic<std::int32_t> nextHandle_;
};

class CJdx32Driver : public CJdxDriver {
public:
    CJdx32Driver() = default;
    ~CJdx32Driver() override;

    bool Open(std::uint32_t index, const std::string& name) override;
    bool Read(void* buffer, std::uint32_t count, std::uint32_t* done) override;
    bool Write(const void* buffer, std::uint32_t count, std::uint32_t* done) override;
    std::uint32_t ChannelCount() override { return 18; }
    bool Capable() override { return true; }
    bool Stop() override;

    bool StartRx(std::uint32_t transferSize, std::int32_t event);
    bool StartRxTx(std::uint32_t rxSize, std::uint32_t txSize, std::int32_t rxEvent,
                   std::int32_t txEvent);
    std::uint32_t GetStatus(unsigned n);
    // Word 1 as board status; false while it still holds an untaken mailbox command.
    bool ReadBoardStatus(std::uint32_t* word);
    bool WaitStatusClear(std::uint32_t mask, std::uint32_t timeoutMs);

    bool Reset();
    bool EnableGroup(unsigned group, bool on);
    // block: word 0 the ADC's group, word 1 the word count, words 2..9 the parameters.
    bool HaltAdc(const std::uint32_t* block, std::uint32_t adc);
    bool LoadAdcParams(const std::uint32_t* block, std::uint32_t adc);
    bool WriteSogl(unsigned unit, std::uint32_t word);
    bool SetDac(std::uint32_t value);
    bool WritePultRegister(std::uint32_t address, std::uint32_t data);
    bool ResetWatchdog();
    bool SetTxLineMask(std::uint32_t mask);
    bool WriteAonReqPoint(std::uint32_t word);

    std::uint32_t GroupMask();

private:
    bool Command(std::uint32_t code, std::uint32_t data);
    bool CommandLocked(std::uint32_t code, std::uint32_t data);
    std::uint32_t ReadWord1Unlocked();

    // Stored by Open and checked only for non-zero.
    std::uint32_t firstPointer_ = 0;
    // Null while unmapped; every status read and command checks it first.
    std::atomic<IStatusArea*> status_{nullptr};
    // One bit per group 0..5; it is only changed under lock_.
    std::uint32_t groupMask_ = 0;
    // std::mutex is not recursive, so code that already holds it uses the Locked and Unlocked
    // helpers.
    std::mutex lock_;
};

} // namespace zelan::boardtest
