#pragma once
// Channel listening on the sound card: the receive thread puts the listened channel's
// blocks into a two-second FIFO; an output thread of its own feeds the sound output
// from it in quarter-second blocks after half a second of silence, or, without a
// sound card, only empties the FIFO.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioDevice.h"
#include "Fifo.h"

namespace zelan::boardtest {

class CWaveOut {
public:
    // What the FIFO holds: PCM of the opened format, or 8-bit G.711 samples.
    enum Mode { kPcm = 0, kMuLaw = 1, kALaw = 2, kConverter = 3 };
    enum Error { kNoError = 0, kNoBuffer = 1, kDeviceFailed = 2, kThreadFailed = 3 };

    explicit CWaveOut(std::shared_ptr<audio::AudioBackend> backend = audio::audioBackend());
    virtual ~CWaveOut();
    CWaveOut(const CWaveOut&) = delete;
    CWaveOut& operator=(const CWaveOut&) = delete;

    // 1 when open (also when it was open already: nothing changes), 0 on failure with
    // LastError() telling why; a failed Open leaves the object closed.
    virtual int Open(int samplesPerSecond, int channels, int bytesPerSample, int mode);
    // Ends the output thread and frees everything; harmless when closed.
    virtual void Close();
    // Changes the format of an open object (on a closed one: Open with the current mode).
    virtual int Reopen(int samplesPerSecond, int channels, int bytesPerSample);

    // The receive thread's entry: queues what fits while the object is open and its
    // thread lives; returns the bytes stored.
    std::size_t Put(const std::uint8_t* data, std::size_t size);

    // Open, and its output thread still running.
    bool IsOpen() const { return open_.load() && threadAlive_.load(); }
    int LastError() const { return error_.load(); }
    bool SoundCard() const { return soundCard_.load(); }
    int Mode() const { return mode_; }
    std::size_t BlockSize() const { return blockSize_; }
    std::size_t FifoCapacity();
    bool FifoEmpty();

private:
    bool start();
    // Ends the output thread, then closes and drops the sound output.
    void stopThread();
    void outputThread(bool card);
    // Takes up to one block from the FIFO into `out` (decoded); its length.
    std::size_t takeBlock(std::vector<std::uint8_t>& out);
    void setFormat(int samplesPerSecond, int channels, int bytesPerSample);

    std::shared_ptr<audio::AudioBackend> backend_;
    std::unique_ptr<audio::AudioOutput> output_;
    audio::PcmFormat format_{};
    int mode_ = kPcm;
    std::size_t blockSize_ = 0;
    std::atomic<int> error_{kNoError};
    std::atomic<bool> open_{false};
    std::atomic<bool> soundCard_{true};
    std::atomic<bool> stop_{true};
    std::atomic<bool> threadAlive_{false};
    std::thread thread_;

    std::mutex mutex_; // the FIFO and the wake-up of the output thread
    std::condition_variable wake_;
    CFifo<std::uint8_t> fifo_;
    std::vector<std::uint8_t> raw_; // one block as taken from the FIFO
};

} // namespace zelan::boardtest
