#pragma once
// The project's sound devices: one output and one input interface with blocking
// writes and reads and a byte position, and the back ends that make them
// (PulseAudio, "no device", and a fake with its own clock for tests).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AudioFormat.h"

namespace zelan::audio {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Opens the device for the format; false with errorText() set.
    virtual bool open(const PcmFormat& format) = 0;
    // Blocks until every byte is queued on the device, or reset() or close() from
    // another thread ends the wait. Returns the bytes queued.
    virtual std::size_t write(const void* data, std::size_t size) = 0;
    // Bytes that write() takes now without blocking.
    virtual std::size_t writable() = 0;
    // Bytes queued and bytes played since open() or the last reset().
    virtual std::uint64_t written() = 0;
    virtual std::uint64_t position() = 0;
    // Blocks until what is queued has played; position() then equals written().
    virtual void drain() = 0;
    // Drops what is queued; written() and position() start again at 0.
    virtual void reset() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    const std::string& errorText() const { return error_; }

protected:
    std::string error_;
};

class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual bool open(const PcmFormat& format) = 0;
    // Blocks until `size` bytes are captured, or stop() or close() from another thread
    // ends the wait. Returns the bytes read.
    virtual std::size_t read(void* data, std::size_t size) = 0;
    // Bytes captured since open().
    virtual std::uint64_t position() = 0;
    // Ends a blocked read() early; until the next open() every read() returns at once
    // with what is there.
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    const std::string& errorText() const { return error_; }

protected:
    std::string error_;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual std::string name() const = 0;
    // Whether there is a device at all (a machine without a sound card has none).
    virtual bool hasOutputDevice() = 0;
    virtual bool hasInputDevice() = 0;
    // A device not yet opened; open() tells whether it works.
    virtual std::unique_ptr<AudioOutput> createOutput() = 0;
    virtual std::unique_ptr<AudioInput> createInput() = 0;
    // The volume the output device itself is set to (the sound server's default
    // output), 0 to 65535 per channel; false when there is no device to ask.
    virtual bool deviceOutputVolume(int& left, int& right) = 0;

    // The output volume of the process, 0 to 65535 per channel, applied to every
    // output of this back end as it plays.
    void setOutputVolume(int left, int right);
    int outputVolumeLeft() const { return volumeLeft_.load(); }
    int outputVolumeRight() const { return volumeRight_.load(); }

private:
    std::atomic<int> volumeLeft_{65535};
    std::atomic<int> volumeRight_{65535};
};

std::shared_ptr<AudioBackend> pulseAudioBackend();
std::shared_ptr<AudioBackend> noAudioBackend();

// The back end every program uses: set by setAudioBackend, else by the environment
// variable ZELAN_AUDIO ("none" or "pulse"), else PulseAudio.
std::shared_ptr<AudioBackend> audioBackend();
void setAudioBackend(std::shared_ptr<AudioBackend> backend);

// Scales PCM in place by a volume of 0 to 65535 per channel.
void applyVolume(std::uint8_t* data, std::size_t size, const PcmFormat& format, int left,
                 int right);

} // namespace zelan::audio
