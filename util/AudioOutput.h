#pragma once
// The sound output a listener plays through: the program's sound device, or none (then
// listening only fills the pipe).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace zelan::util {

struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
    int bytesPerSample = 0;

    int blockAlign() const { return channels * bytesPerSample; }
    int bytesPerSecond() const { return sampleRate * blockAlign(); }
};

class AudioOutput {
public:
    enum class Wait { Ready, Timeout, Failed };
    virtual ~AudioOutput() = default;
    virtual bool open(const PcmFormat& format) = 0;
    // Waits until one more block can be queued.
    virtual Wait waitReady(std::chrono::milliseconds timeout) = 0;
    // Bytes that write() takes now without waiting for the sound to play; an output
    // that never makes its writer wait takes any amount.
    virtual std::size_t writable() { return SIZE_MAX; }
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
    // From another thread: ends a write() that waits for the device (what it queued is
    // dropped). The listener's stop cuts its output thread's write with it.
    virtual void interrupt() {}
    virtual void close() = 0;
};

// Returns nullptr when there is no sound output device.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

AudioOutputFactory noAudioOutput();
// Outputs on the process's sound device; none when the machine has no output device.
AudioOutputFactory deviceAudioOutput();

} // namespace zelan::util
