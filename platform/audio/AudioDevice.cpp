/*
 * Holds the process-wide audio back end and a silent one for machines without sound. audioBackend
 * creates the back end lazily under a mutex and hands out shared ownership; setAudioBackend
 * replaces it for later callers while earlier holders keep theirs. applyVolume scales PCM on the 0
 * to 65535 scale setOutputVolume keeps.
 */
#include "AudioDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zelan::audio {

namespace {

class NoOutput : public AudioOutput {
public:
    // Open always fails with an error text; every other call reports nothing written, queued or
    // played.
    bool open(const PcmFormat&) override {
        error_ = "Нет устройства вывода звука";
        return false;
    }
    std::size_t write(const void*, std::size_t) override { return 0; }
    std::size_t writable() override { return 0; }
    std::uint64_t written() override { return 0; }
    std::uint64_t position() override { return 0; }
    void drain() override {}
    void reset() override {}
    void close() override {}
    bool isOpen() const override { return false; }
};

class NoInput : public AudioInput {
public:
    bool open(const PcmFormat&) override {
        error_ = "Нет устройства записи звука";
        return false;
    }
    std::size_t read(void*, std::size_t) override { return 0; }
    std::uint64_t position() override { return 0; }
    void stop() override {}
    void close() override {}
    bool isOpen() const override { return false; }
};

class NoBackend : public AudioBackend {
public:
    std::string name() const override { return "none"; }
    bool hasOutputDevice() override { return false; }
    bool hasInputDevice() override { return false; }
    std::unique_ptr<AudioOutput> createOutput() override { return std::make_unique<NoOutput>(); }
    std::unique_ptr<AudioInput> createInput() override { return std::make_unique<NoInput>(); }
    bool deviceOutputVolume(int&, int&) override { return false; }
};

// Shared by audioBackend and setAudioBackend; current stays empty until one of them sets it.
std::mutex backendMutex;
std::shared_ptr<AudioBackend> current;

} // namespace

void AudioBackend::setOutputVolume(int left, int right) {
    // Out-of-range volumes are clamped: 70000 becomes 65535 and -5 becomes 0.
    volumeLeft_.store(std::clamp(left, 0, 65535));
    volumeRight_.store(std::clamp(right, 0, 65535));
}

std::shared_ptr<AudioBackend> noAudioBackend() {
    return std::make_shared<NoBackend>();
}

std::shared_ptr<AudioBackend> audioBackend() {
    std::lock_guard lock(backendMutex);
    // Only ZELAN_AUDIO=none picks the silent back end, anything else picks PulseAudio; a null back
    // end set later makes the next call choose again.
    if (!current) {
        const char* env = std::getenv("ZELAN_AUDIO");
        if (env && std::strcmp(env, "none") == 0)
            current = noAudioBackend();
        else
            current = pulseAudioBackend();
    }
    return current;
}

void setAudioBackend(std::shared_ptr<AudioBackend> backend) {
    std::lock_guard lock(backendMutex);
    current = std::move(backend);
}

void applyVolume(std::uint8_t* data, std::size_t size, const PcmFormat& format, int left,
                 int right) {
    // Full volume on both channels leaves the data untouched.
    if (left >= 65535 && right >= 65535)
        return;
    const int channels = std::max(1, format.channels);
    const int width = format.bytesPerSample();
    // Only 8-bit unsigned and 16-bit signed little-endian samples are scaled; other widths are
    // left as they are.
    if (width != 1 && width != 2)
        return;
    const std::size_t frame = std::size_t(channels * width);
    for (std::size_t at = 0; at + frame <= size; at += frame) {
        for (int c = 0; c < channels; ++c) {
            // Channel 1 takes the right gain, every other channel the left.
            const std::int64_t gain = (c == 1) ? right : left;
            std::uint8_t* p = data + at + std::size_t(c * width);
            if (width == 1) {
                const int s = int(p[0]) - 128;
                // Byte 0 (sample -128) at gain 32768 gives -64, stored as 64.
                p[0] = std::uint8_t(128 + s * gain / 65535);
            } else {
                const auto s = std::int16_t(std::uint16_t(p[0] | (p[1] << 8)));
                // Sample -1000 at gain 32768 gives -500, the division truncating toward zero.
                const auto v = std::uint16_t(std::int16_t(s * gain / 65535));
                p[0] = std::uint8_t(v & 0xFF);
                p[1] = std::uint8_t(v >> 8);
            }
        }
    }
}

} // namespace zelan::audio
