#include "SpeechSoundCard.h"

#include "AudioDevice.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zelan {

namespace {

// The project's sound output. Play opens the device at once (so a missing card is
// told to the speaker) and hands the samples to a thread of its own, so that the
// speech worker is free for the next text while this one is heard.
class AudioSoundCard : public TSpeechSoundCard {
public:
    explicit AudioSoundCard(std::shared_ptr<audio::AudioBackend> backend)
        : backend_(std::move(backend)) {}

    ~AudioSoundCard() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            queue_.clear();
            if (output_)
                output_->reset(); // ends a blocked write
        }
        wake_.notify_all();
        if (player_.joinable())
            player_.join();
        if (output_)
            output_->close();
    }

    bool Play(const std::vector<std::int16_t>& samples, int sampleRate, std::string* why) override {
        std::unique_lock lock(mutex_);
        const audio::PcmFormat format{sampleRate, 1, 16};
        if (!output_ || !output_->isOpen() || format_ != format) {
            // Only the player writes to the device; let it finish what it holds.
            idle_.wait(lock, [this] { return queue_.empty() && !writing_; });
            if (output_)
                output_->close();
            output_ = backend_ ? backend_->createOutput() : nullptr;
            if (!output_ || !output_->open(format)) {
                if (why)
                    *why = output_ && !output_->errorText().empty() ? output_->errorText()
                                                                    : "no sound card";
                output_.reset();
                return false;
            }
            format_ = format;
        }
        queue_.push_back(samples);
        if (!player_.joinable())
            player_ = std::thread([this] { run(); });
        lock.unlock();
        wake_.notify_all();
        return true;
    }

    void Stop() override {
        std::lock_guard lock(mutex_);
        queue_.clear();
        if (output_)
            output_->reset();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            std::vector<std::int16_t> samples = std::move(queue_.front());
            queue_.pop_front();
            audio::AudioOutput* out = output_.get();
            writing_ = true;
            lock.unlock();
            out->write(samples.data(), samples.size() * sizeof(std::int16_t));
            lock.lock();
            writing_ = false;
            if (queue_.empty())
                idle_.notify_all();
        }
    }

    std::shared_ptr<audio::AudioBackend> backend_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::vector<std::int16_t>> queue_;
    std::unique_ptr<audio::AudioOutput> output_;
    audio::PcmFormat format_{};
    bool writing_ = false;
    bool stop_ = false;
    std::thread player_;
};

} // namespace

std::shared_ptr<TSpeechSoundCard>
AudioSpeechSoundCard(std::shared_ptr<audio::AudioBackend> backend) {
    return std::make_shared<AudioSoundCard>(std::move(backend));
}

TSpeechSoundCardFactory& SpeechSoundCardFactory() {
    static TSpeechSoundCardFactory factory = [] {
        return AudioSpeechSoundCard(audio::audioBackend());
    };
    return factory;
}

} // namespace zelan
