// The real sound devices: PulseAudio's simple (blocking) client API. Writes go in
// pieces of 20 ms so that reset() and close() never wait long for a writer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <pulse/error.h>
#include <pulse/simple.h>

#include "AudioDevice.h"

namespace zelan::audio {

namespace {

constexpr int kPieceMs = 20;
constexpr int kBufferMs = 200;

bool sampleSpec(const PcmFormat& format, pa_sample_spec& spec, std::string& error) {
    if (!format.playable()) {
        error = "Неподдерживаемый формат звука";
        return false;
    }
    spec.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = std::uint32_t(format.sampleRate);
    spec.channels = std::uint8_t(format.channels);
    return true;
}

std::uint32_t bytesFor(const PcmFormat& format, int ms) {
    std::uint32_t bytes = std::uint32_t(std::int64_t(format.bytesPerSecond()) * ms / 1000);
    bytes -= bytes % std::uint32_t(format.blockAlign());
    return std::max(bytes, std::uint32_t(format.blockAlign()));
}

// A stream on the session's server (PULSE_SERVER when set); nullptr with the reason.
pa_simple* openStream(pa_stream_direction_t direction, const char* name, const pa_sample_spec& spec,
                      const pa_buffer_attr& attr, std::string& error) {
    int err = 0;
    pa_simple* s =
        pa_simple_new(nullptr, "zelan", direction, nullptr, name, &spec, nullptr, &attr, &err);
    if (!s)
        error = pa_strerror(err);
    return s;
}

class PulseOutput : public AudioOutput {
public:
    explicit PulseOutput(std::shared_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}
    ~PulseOutput() override { close(); }

    bool open(const PcmFormat& format) override {
        close();
        pa_sample_spec spec{};
        if (!sampleSpec(format, spec, error_))
            return false;
        format_ = format;
        buffer_ = bytesFor(format, kBufferMs);
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = buffer_;
        // One frame: even a short last piece starts playing without a drain.
        attr.prebuf = std::uint32_t(format.blockAlign());
        attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(-1);
        pa_simple* s = openStream(PA_STREAM_PLAYBACK, "output", spec, attr, error_);
        if (!s)
            return false;
        std::lock_guard lock(mutex_);
        stream_ = s;
        written_.store(0);
        drained_.store(0);
        seenWritten_ = std::uint64_t(-1);
        generation_.store(0);
        error_.clear();
        return true;
    }

    std::size_t write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const std::uint64_t generation = generation_.load();
        const std::size_t piece = bytesFor(format_, kPieceMs);
        std::vector<std::uint8_t> scaled;
        std::size_t done = 0;
        while (done < size) {
            std::lock_guard lock(mutex_);
            if (!stream_ || generation_.load() != generation)
                break;
            const std::size_t n = std::min(piece, size - done);
            scaled.assign(bytes + done, bytes + done + n);
            applyVolume(scaled.data(), n, format_, backend_->outputVolumeLeft(),
                        backend_->outputVolumeRight());
            int err = 0;
            if (pa_simple_write(stream_, scaled.data(), n, &err) < 0) {
                error_ = pa_strerror(err);
                break;
            }
            written_.fetch_add(n);
            done += n;
        }
        return done;
    }

    std::size_t writable() override {
        const std::uint64_t queued = written() - position();
        return queued >= buffer_ ? 0 : std::size_t(buffer_ - queued);
    }

    std::uint64_t written() override { return written_.load(); }

    std::uint64_t position() override {
        std::lock_guard lock(mutex_);
        if (!stream_)
            return 0;
        int err = 0;
        const pa_usec_t latency = pa_simple_get_latency(stream_, &err);
        if (latency == pa_usec_t(-1))
            return 0;
        std::uint64_t pending = latency * std::uint64_t(format_.bytesPerSecond()) / 1000000u;
        pending -= pending % std::uint64_t(format_.blockAlign());
        const std::uint64_t w = written_.load();
        // The latency keeps the sink's own share after the last byte has played: once
        // nothing was written for longer than the latency seen after the last write,
        // everything is out.
        const auto now = std::chrono::steady_clock::now();
        if (w != seenWritten_) {
            seenWritten_ = w;
            seenAt_ = now;
            seenLatency_ = std::chrono::microseconds(latency);
        } else if (now - seenAt_ >= seenLatency_ + std::chrono::milliseconds(50)) {
            drained_.store(w);
        }
        return std::max(drained_.load(), pending >= w ? 0 : w - pending);
    }

    void drain() override {
        std::lock_guard lock(mutex_);
        int err = 0;
        if (stream_ && pa_simple_drain(stream_, &err) == 0)
            drained_.store(written_.load());
    }

    void reset() override {
        generation_.fetch_add(1);
        std::lock_guard lock(mutex_);
        int err = 0;
        if (stream_)
            pa_simple_flush(stream_, &err);
        written_.store(0);
        drained_.store(0);
        seenWritten_ = std::uint64_t(-1);
    }

    void close() override {
        generation_.fetch_add(1);
        std::lock_guard lock(mutex_);
        if (stream_)
            pa_simple_free(stream_);
        stream_ = nullptr;
        written_.store(0);
        drained_.store(0);
        seenWritten_ = std::uint64_t(-1);
    }

    bool isOpen() const override {
        std::lock_guard lock(mutex_);
        return stream_ != nullptr;
    }

private:
    std::shared_ptr<AudioBackend> backend_;
    mutable std::mutex mutex_; // the stream: one call at a time
    pa_simple* stream_ = nullptr;
    PcmFormat format_{};
    std::uint32_t buffer_ = 0;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> drained_{0};
    std::uint64_t seenWritten_ = 0; // what position() last saw written, when, and its latency
    std::chrono::steady_clock::time_point seenAt_{};
    std::chrono::microseconds seenLatency_{0};
    std::atomic<std::uint64_t> generation_{0}; // bumped by reset and close to end a write
};

class PulseInput : public AudioInput {
public:
    ~PulseInput() override { close(); }

    bool open(const PcmFormat& format) override {
        close();
        pa_sample_spec spec{};
        if (!sampleSpec(format, spec, error_))
            return false;
        format_ = format;
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.fragsize = bytesFor(format, kPieceMs);
        pa_simple* s = openStream(PA_STREAM_RECORD, "input", spec, attr, error_);
        if (!s)
            return false;
        std::lock_guard lock(mutex_);
        stream_ = s;
        position_.store(0);
        stopped_.store(false);
        error_.clear();
        return true;
    }

    std::size_t read(void* data, std::size_t size) override {
        auto* bytes = static_cast<std::uint8_t*>(data);
        const std::size_t piece = bytesFor(format_, kPieceMs);
        std::size_t done = 0;
        while (done < size) {
            std::lock_guard lock(mutex_);
            if (!stream_ || stopped_.load())
                break;
            const std::size_t n = std::min(piece, size - done);
            int err = 0;
            if (pa_simple_read(stream_, bytes + done, n, &err) < 0) {
                error_ = pa_strerror(err);
                break;
            }
            position_.fetch_add(n);
            done += n;
        }
        return done;
    }

    std::uint64_t position() override { return position_.load(); }

    void stop() override { stopped_.store(true); }

    void close() override {
        stopped_.store(true);
        std::lock_guard lock(mutex_);
        if (stream_)
            pa_simple_free(stream_);
        stream_ = nullptr;
    }

    bool isOpen() const override {
        std::lock_guard lock(mutex_);
        return stream_ != nullptr;
    }

private:
    mutable std::mutex mutex_;
    pa_simple* stream_ = nullptr;
    PcmFormat format_{};
    std::atomic<std::uint64_t> position_{0};
    std::atomic<bool> stopped_{false};
};

class PulseBackend : public AudioBackend, public std::enable_shared_from_this<PulseBackend> {
public:
    std::string name() const override { return "pulse"; }
    // A server that takes a stream is a device; without one the machine has none.
    bool hasOutputDevice() override { return probe(PA_STREAM_PLAYBACK); }
    bool hasInputDevice() override { return probe(PA_STREAM_RECORD); }
    std::unique_ptr<AudioOutput> createOutput() override {
        return std::make_unique<PulseOutput>(shared_from_this());
    }
    std::unique_ptr<AudioInput> createInput() override { return std::make_unique<PulseInput>(); }

private:
    static bool probe(pa_stream_direction_t direction) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
        int err = 0;
        pa_simple* s = pa_simple_new(nullptr, "zelan", direction, nullptr, "probe", &spec, nullptr,
                                     nullptr, &err);
        if (!s)
            return false;
        pa_simple_free(s);
        return true;
    }
};

} // namespace

std::shared_ptr<AudioBackend> pulseAudioBackend() {
    return std::make_shared<PulseBackend>();
}

} // namespace zelan::audio
