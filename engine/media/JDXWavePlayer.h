#pragma once
// Plays a PCM wave file in blocks of one second, two of them always on their way to
// the sound output, with position, seeking and a text of its state. A playback thread
// of its own refills whichever block the device has just finished.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioDevice.h"
#include "media/MessageWaveCheck.h"
#include "media/WaveOutQueue.h"

namespace zelan {

class TJDXWavePlayer {
public:
    enum State { psError = -1, psClose = 0, psOpen = 1, psPlay = 2, psStop = 3 };

    explicit TJDXWavePlayer(std::shared_ptr<audio::AudioBackend> backend = audio::audioBackend());
    virtual ~TJDXWavePlayer();
    TJDXWavePlayer(const TJDXWavePlayer&) = delete;
    TJDXWavePlayer& operator=(const TJDXWavePlayer&) = delete;

    // All return 0 on success, -1 with ErrorText() set on failure. Device -1 (or 0) is
    // the default output.
    int Open(int device, const std::string& fileName);
    int Play();
    int Rewind();
    int Seek(double milliseconds);
    int Stop();
    int Close();

    std::int64_t GetPosition();
    std::string GetStateText() const;
    std::string GetTimeText();
    static std::string TimeText(std::int64_t milliseconds);

    State GetState() const { return State(state_.load()); }
    std::string ErrorText() const;
    std::int64_t TotalTime() const { return totalTime_.load(); }
    std::int32_t BlockSize() const { return blockSize_.load(); }
    int OutputBitsPerSample() const;
    std::uint32_t SampleCount() const { return sampleCount_; }
    std::uint32_t DataSize() const { return dataSize_; }
    // Set whenever the block playing now changes; the recorder's display clears it.
    std::atomic<bool> NewBlock{false};
    // Shows a failed close of the device ("Close " + the error text) as the program's
    // standard error box; called by Stop outside the player's lock.
    std::function<void(const std::string&)> CloseFailed;
    // A copy of the block playing now (empty when there is none), taken under the lock
    // so that a Close meanwhile cannot free it under the reader.
    std::vector<std::uint8_t> CurrentBlockCopy();

protected:
    // Called with the work buffer and the block size before and after each refilled
    // block is handed on; empty here.
    virtual void BeforeBlock(std::uint8_t* work, std::int32_t size);
    virtual void AfterBlock(std::uint8_t* work, std::int32_t size);

private:
    int readWaveInfo(const std::string& fileName);
    int closeLocked();
    void signal();
    void playbackThread();
    std::int64_t readBlock(std::uint8_t* into);
    void markEndBlock();
    std::int64_t positionLocked();
    void setError(const std::string& text);

    std::shared_ptr<audio::AudioBackend> backend_;
    TWaveOutQueue device_;
    int fd_ = -1;
    TWaveFormatBlock source_{};
    TWaveFormatBlock output_{};
    std::int64_t fileSize_ = 0;
    std::uint32_t dataOffset_ = 0;
    std::uint32_t dataSize_ = 0;
    std::int64_t dataEnd_ = 0;
    std::uint32_t sampleCount_ = 0;
    std::int64_t filePos_ = 0;
    std::atomic<std::int64_t> totalTime_{0};
    std::atomic<std::int32_t> blockSize_{0};
    TWaveHeader headers_[2];
    std::vector<std::uint8_t> blocks_[2];
    std::vector<std::uint8_t> work_;
    int headerIndex_ = 0;
    int currentBlock_ = -1; // 0 or 1, -1 none
    std::int64_t bytesRead_ = 0;
    std::int64_t baseOffset_ = 0;
    bool handedOn_ = false; // a block went to the device since open, rewind or seek
    std::atomic<int> state_{psClose};
    std::string errorText_;

    mutable std::mutex lock_; // device, file, headers, state changes, error text
    std::mutex eventMutex_;   // the auto-reset event the device sets on each completion
    std::condition_variable event_;
    bool signalled_ = false;
    std::atomic<bool> stopFlag_{false};
    std::thread thread_;
};

} // namespace zelan
