// The listener's sound output on the project's sound device.
#include <thread>

#include "AudioDevice.h"
#include "AudioOutput.h"

namespace zelan::util {

namespace {

// Adapts the project's audio device output to the listener's AudioOutput interface.
class DeviceOutput : public AudioOutput {
public:
    explicit DeviceOutput(std::unique_ptr<audio::AudioOutput> device)
        : device_(std::move(device)) {}
    ~DeviceOutput() override { close(); }

    bool open(const PcmFormat& format) override {
        // The device takes bits per sample, so the byte width is multiplied by 8.
        return device_->open(
            audio::PcmFormat{format.sampleRate, format.channels, 8 * format.bytesPerSample});
    }
    Wait waitReady(std::chrono::milliseconds timeout) override {
        if (!device_->isOpen())
            return Wait::Failed;
        if (device_->writable() > 0)
            return Wait::Ready;
        // Sleeps at most 5 ms and reports Timeout so the caller checks again. A 100 ms timeout
        // still returns after 5 ms.
        std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(5)));
        return Wait::Timeout;
    }
    std::size_t writable() override { return device_->writable(); }
    void write(const std::uint8_t* data, std::size_t size) override { device_->write(data, size); }
    // Resetting the device is what ends a waiting write, as interrupt() promises.
    void interrupt() override { device_->reset(); }
    void close() override { device_->close(); }

private:
    std::unique_ptr<audio::AudioOutput> device_;
};

} // namespace

AudioOutputFactory deviceAudioOutput() {
    return []() -> std::unique_ptr<AudioOutput> {
        auto backend = audio::audioBackend();
        // No output device gives nullptr, as the factory type promises.
        if (!backend->hasOutputDevice())
            return nullptr;
        return std::make_unique<DeviceOutput>(backend->createOutput());
    };
}

} // namespace zelan::util
