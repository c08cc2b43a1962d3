// The real sound devices. Output through PulseAudio's simple (blocking) client API,
// written in pieces of 20 ms; a piece can still wait long for the server to take it
// (a freshly opened stream may take none for over a second), so reset() and close()
// flush the stream first, which lets a waiting write go on and end;
// input through the asynchronous API, so that nothing waits on a silent source.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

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
        std::lock_guard control(controlMutex_);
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
        std::lock_guard control(controlMutex_);
        generation_.fetch_add(1);
        releaseWriter();
        std::lock_guard lock(mutex_);
        int err = 0;
        if (stream_)
            pa_simple_flush(stream_, &err);
        written_.store(0);
        drained_.store(0);
        seenWritten_ = std::uint64_t(-1);
    }

    void close() override {
        std::lock_guard control(controlMutex_);
        generation_.fetch_add(1);
        releaseWriter();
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
    // A write waiting inside pa_simple_write for the server to take its piece holds
    // mutex_: emptying the stream's buffer makes room for the piece, and the write then
    // sees the new generation and ends. The client library serialises the two calls
    // itself; controlMutex_ keeps the stream from being freed meanwhile.
    void releaseWriter() {
        int err = 0;
        if (stream_)
            pa_simple_flush(stream_, &err);
    }

    std::shared_ptr<AudioBackend> backend_;
    std::mutex controlMutex_;  // open, reset and close: the stream is made and freed here
    mutable std::mutex mutex_; // the stream: one call at a time, besides releaseWriter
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

// Capture through libpulse's threaded main loop and a record stream: the loop's thread
// hands each fragment to a buffer of ours, so a read waits on our own condition and
// stop() or close() end it at once, even when the source delivers nothing at all.
class PulseInput : public AudioInput {
public:
    ~PulseInput() override { close(); }

    bool open(const PcmFormat& format) override {
        close();
        pa_sample_spec spec{};
        if (!sampleSpec(format, spec, error_))
            return false;
        format_ = format;
        {
            // Fragments may come as soon as the stream is connected.
            std::lock_guard lock(mutex_);
            buffer_.clear();
            head_ = 0;
            stopped_ = false;
            failed_ = false;
            failText_.clear();
        }
        position_.store(0);
        if (!connect(spec)) {
            teardown();
            return false;
        }
        std::lock_guard lock(mutex_);
        open_ = true;
        error_.clear();
        return true;
    }

    std::size_t read(void* data, std::size_t size) override {
        auto* bytes = static_cast<std::uint8_t*>(data);
        std::unique_lock lock(mutex_);
        std::size_t done = 0;
        while (done < size) {
            const std::size_t n = std::min(size - done, buffer_.size() - head_);
            if (n > 0)
                std::memcpy(bytes + done, buffer_.data() + head_, n);
            head_ += n;
            done += n;
            if (head_ == buffer_.size()) {
                buffer_.clear();
                head_ = 0;
            }
            if (done == size || !open_ || stopped_ || failed_)
                break;
            arrived_.wait(lock);
        }
        if (failed_ && done < size)
            error_ = failText_;
        position_.fetch_add(done);
        return done;
    }

    std::uint64_t position() override { return position_.load(); }

    void stop() override {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        arrived_.notify_all();
    }

    void close() override {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            open_ = false;
        }
        arrived_.notify_all();
        teardown();
    }

    bool isOpen() const override {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    // Connects to the session's server (PULSE_SERVER when set) and starts the record
    // stream; false with the reason.
    bool connect(const pa_sample_spec& spec) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) {
            error_ = "pa_threaded_mainloop_new";
            return false;
        }
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "zelan");
        if (!context_) {
            error_ = "pa_context_new";
            return false;
        }
        pa_context_set_state_callback(context_, &PulseInput::contextState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            error_ = pa_strerror(pa_context_errno(context_));
            return false;
        }
        if (pa_threaded_mainloop_start(loop_) < 0) {
            error_ = "pa_threaded_mainloop_start";
            return false;
        }
        pa_threaded_mainloop_lock(loop_);
        const bool ok = waitForStream(spec);
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    // Under the loop's lock.
    bool waitForStream(const pa_sample_spec& spec) {
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                error_ = pa_strerror(pa_context_errno(context_));
                return false;
            }
            pa_threaded_mainloop_wait(loop_);
        }
        stream_ = pa_stream_new(context_, "input", &spec, nullptr);
        if (!stream_) {
            error_ = pa_strerror(pa_context_errno(context_));
            return false;
        }
        pa_stream_set_state_callback(stream_, &PulseInput::streamState, this);
        pa_stream_set_read_callback(stream_, &PulseInput::streamRead, this);
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        attr.fragsize = bytesFor(format_, kPieceMs);
        if (pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            error_ = pa_strerror(pa_context_errno(context_));
            return false;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD(state)) {
                error_ = pa_strerror(pa_context_errno(context_));
                return false;
            }
            pa_threaded_mainloop_wait(loop_);
        }
    }

    void teardown() {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        // Stopped from outside its thread, with the lock released.
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    // The callbacks run on the loop's thread with its lock held.
    static void contextState(pa_context* context, void* self) {
        auto* in = static_cast<PulseInput*>(self);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            in->fail(pa_strerror(pa_context_errno(context)));
        pa_threaded_mainloop_signal(in->loop_, 0);
    }

    static void streamState(pa_stream* stream, void* self) {
        auto* in = static_cast<PulseInput*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            in->fail(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        pa_threaded_mainloop_signal(in->loop_, 0);
    }

    static void streamRead(pa_stream* stream, std::size_t, void* self) {
        auto* in = static_cast<PulseInput*>(self);
        bool any = false;
        for (;;) {
            const void* data = nullptr;
            std::size_t n = 0;
            if (pa_stream_peek(stream, &data, &n) < 0 || n == 0)
                break;
            in->take(static_cast<const std::uint8_t*>(data), n);
            pa_stream_drop(stream);
            any = true;
        }
        if (any)
            in->arrived_.notify_all();
    }

    // A hole in the stream (no data) is taken as silence. What a reader that fell
    // more than the limit behind has not taken is dropped, as a device overrun would.
    void take(const std::uint8_t* data, std::size_t n) {
        std::lock_guard lock(mutex_);
        const std::size_t limit = std::size_t(format_.bytesPerSecond()) * kKeepSeconds;
        if (buffer_.size() - head_ + n > limit)
            return;
        if (head_ > 0 && head_ >= buffer_.size() / 2) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(head_));
            head_ = 0;
        }
        if (data)
            buffer_.insert(buffer_.end(), data, data + n);
        else
            buffer_.insert(buffer_.end(), n, format_.bitsPerSample == 8 ? 0x80 : 0);
    }

    void fail(const char* text) {
        {
            std::lock_guard lock(mutex_);
            if (!failed_)
                failText_ = text;
            failed_ = true;
        }
        arrived_.notify_all();
    }

    static constexpr std::size_t kKeepSeconds = 10;

    // Owned by the thread that opens and closes the input.
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    PcmFormat format_{};

    mutable std::mutex mutex_; // what the loop hands over, and the state a read waits on
    std::condition_variable arrived_;
    std::vector<std::uint8_t> buffer_;
    std::size_t head_ = 0; // first byte not yet read
    bool open_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    std::string failText_;
    std::atomic<std::uint64_t> position_{0};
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
    bool deviceOutputVolume(int& left, int& right) override;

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

// Asks the server for its default output's volume on a private loop, bounded in
// time so that a server that never answers costs at most a second.
class SinkVolumeQuery {
public:
    ~SinkVolumeQuery() {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_mainloop_free(loop_);
    }

    bool run(int& left, int& right) {
        loop_ = pa_mainloop_new();
        context_ = loop_ ? pa_context_new(pa_mainloop_get_api(loop_), "zelan") : nullptr;
        if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        if (!turnUntil([this] {
                const pa_context_state_t state = pa_context_get_state(context_);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            }) ||
            pa_context_get_state(context_) != PA_CONTEXT_READY)
            return false;
        pa_operation* op = pa_context_get_sink_info_by_name(context_, "@DEFAULT_SINK@",
                                                            &SinkVolumeQuery::sink, this);
        if (!op)
            return false;
        const bool done =
            turnUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        pa_operation_unref(op);
        if (!done || !found_)
            return false;
        left = left_;
        right = right_;
        return true;
    }

private:
    template <class Ready> bool turnUntil(Ready ready) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline ||
                pa_mainloop_iterate(loop_, 0, nullptr) < 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    static int scaled(pa_volume_t v) {
        return int(std::min<std::uint64_t>(65535, std::uint64_t(v) * 65535 / PA_VOLUME_NORM));
    }

    static void sink(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* q = static_cast<SinkVolumeQuery*>(self);
        if (eol || !info || q->found_ || info->volume.channels == 0)
            return;
        q->left_ = scaled(info->volume.values[0]);
        q->right_ = scaled(info->volume.values[info->volume.channels > 1 ? 1 : 0]);
        q->found_ = true;
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool found_ = false;
    int left_ = 0;
    int right_ = 0;
};

bool PulseBackend::deviceOutputVolume(int& left, int& right) {
    SinkVolumeQuery query;
    return query.run(left, right);
}

} // namespace

std::shared_ptr<AudioBackend> pulseAudioBackend() {
    return std::make_shared<PulseBackend>();
}

} // namespace zelan::audio
