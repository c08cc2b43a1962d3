#pragma once
// Listens to one audio channel arriving as UDP datagrams, MS-ADPCM or raw PCM, and
// hands the PCM to the player (sound output and pipe).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "MsAdpcm.h"
#include "WavePlayer.h"

namespace zelan::util {

class ChannelListener : public WavePlayer {
public:
    enum Mode { kStop = 0, kAdpcmPlayAndPipe = 1, kAdpcmPipe = 2, kPcmPipe = 3 };

    explicit ChannelListener(AudioOutputFactory outputs = noAudioOutput());
    ~ChannelListener() override;

    // Mode 0 stops and gives 1. Modes 1 to 3 start listening (port, format and coding are
    // taken only then) or, while listening, only switch playing; 1 on success, else 0.
    int listen(int port, int sampleRate, int channels, int bytesPerSample, int mode);
    void stop();

    // Datagram blocks that failed to decode since the start (they are dropped).
    int badBlocks() const { return badBlocks_.load(); }
    int receiverExitCode() const { return receiverExit_.load(); }

private:
    bool start(int port, int sampleRate, int channels, int bytesPerSample, int mode);
    void receiveLoop(bool adpcm);

    std::mutex control_; // host calls may come from several threads
    bool listening_ = false;
    int socket_ = -1;
    int wakeFd_ = -1;
    std::thread receiver_;
    std::atomic<bool> receiverStop_{true};
    std::atomic<int> receiverExit_{0};
    std::atomic<int> badBlocks_{0};
    AdpcmFormat adpcm_{};
    PcmFormat pcm_{};
    std::vector<std::uint8_t> receiveBuffer_;
};

} // namespace zelan::util
