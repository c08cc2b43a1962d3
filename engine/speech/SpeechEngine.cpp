#include "SpeechEngine.h"

#include "Resampler.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <future>

namespace zelan {

namespace {

// Whether a voice speaks Russian: "ru" or a regional "ru-..." language.
bool isRussian(const std::string& language) {
    return language == "ru" || language.starts_with("ru-");
}

// Where one synthesis goes: the converter to the requested rate and its output.
struct TSynthesisSink {
    TSpeechResampler& Resampler;
    std::vector<std::int16_t>& Out;
};

// The synthesis callback converts each piece as it comes; a failed converter stops the
// synthesis (a non-zero return).
int collect(short* wav, int count, espeak_EVENT* events) {
    if (!wav || count <= 0 || !events || !events->user_data)
        return 0;
    auto* sink = static_cast<TSynthesisSink*>(events->user_data);
    return sink->Resampler.Feed(wav, static_cast<std::size_t>(count), sink->Out) ? 0 : 1;
}

// espeak-ng ends a clause at the end of every line shorter than this.
constexpr int kEveryLine = 1 << 20;

// Room for the speech of a text, so the samples are not moved as they grow: about 16
// characters a second at the normal rate, bounded to 10 minutes of speech.
std::size_t expectedSamples(const TSpeechEngine::Request& request) {
    const std::size_t seconds = std::min<std::size_t>(request.Text.size() / 8 + 1, 600);
    return seconds * static_cast<std::size_t>(std::max(request.SampleRate, 0));
}

} // namespace

TSpeechEngine& TSpeechEngine::Instance() {
    static TSpeechEngine engine;
    return engine;
}

TSpeechEngine::TSpeechEngine() : thread_([this] { run(); }) {}

TSpeechEngine::~TSpeechEngine() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TSpeechEngine::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty())
            break;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        if (jobs_.empty())
            idle_.notify_all();
    }
    if (started_ && startResult_ == kSpeechOk) {
        lock.unlock();
        espeak_Terminate();
    }
}

void TSpeechEngine::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TSpeechEngine::Drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

TSpeechResult TSpeechEngine::Start(std::string* why) {
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            if (why)
                *why = startWhy_;
            return startResult_;
        }
    }
    std::promise<void> done;
    Post([this, &done] {
        std::string reason;
        bool again = false;
        {
            std::lock_guard lock(mutex_);
            again = started_;
        }
        if (!again) {
            const TSpeechResult result = startOnWorker(reason);
            std::lock_guard lock(mutex_);
            started_ = true;
            startResult_ = result;
            startWhy_ = reason;
        }
        done.set_value();
    });
    done.get_future().wait();
    std::lock_guard lock(mutex_);
    if (why)
        *why = startWhy_;
    return startResult_;
}

TSpeechResult TSpeechEngine::startOnWorker(std::string& why) {
    // DONT_EXIT: without it the library ends the process when its data is missing.
    const int rate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        why = "espeak-ng: voice data not found";
        return kSpeechNotRegistered;
    }
    espeak_SetSynthCallback(collect);
    std::vector<Voice> voices;
    if (const espeak_VOICE** list = espeak_ListVoices(nullptr)) {
        for (; *list; ++list) {
            const espeak_VOICE* v = *list;
            Voice voice;
            voice.Name = v->name ? v->name : "";
            voice.Identifier = v->identifier ? v->identifier : voice.Name;
            // languages: a priority byte, a zero-terminated name, repeated.
            if (v->languages && v->languages[0])
                voice.Language = v->languages + 1;
            voices.push_back(std::move(voice));
        }
    }
    std::stable_partition(voices.begin(), voices.end(),
                          [](const Voice& v) { return isRussian(v.Language); });
    std::lock_guard lock(mutex_);
    voices_ = std::move(voices);
    nativeRate_ = rate;
    return kSpeechOk;
}

std::vector<TSpeechEngine::Voice> TSpeechEngine::Voices() const {
    std::lock_guard lock(mutex_);
    return voices_;
}

int TSpeechEngine::NativeRate() const {
    std::lock_guard lock(mutex_);
    return nativeRate_;
}

void TSpeechEngine::PostSynthesis(Request request, Done done) {
    Post([this, request = std::move(request), done = std::move(done)] {
        std::vector<std::int16_t> samples;
        std::string why;
        const TSpeechResult code = synthesizeOnWorker(request, samples, why);
        if (done)
            done(code, std::move(samples), std::move(why));
    });
}

TSpeechResult TSpeechEngine::synthesizeOnWorker(const Request& request,
                                                std::vector<std::int16_t>& out, std::string& why) {
    int nativeRate = 0;
    {
        std::lock_guard lock(mutex_);
        if (!started_ || startResult_ != kSpeechOk) {
            why = "espeak-ng is not started";
            return kSpeechNotInitialized;
        }
        nativeRate = nativeRate_;
    }
    if (espeak_SetVoiceByName(request.Voice.c_str()) != EE_OK) {
        why = "espeak-ng: voice " + request.Voice + " cannot be loaded";
        return kSpeechFail;
    }
    // A voice brings its own defaults; ours are set after it.
    espeak_SetParameter(espeakRATE, request.Rate, 0);
    espeak_SetParameter(espeakPITCH, request.Pitch, 0);
    // Every line end closes a clause, with its pause: the lines of a message and the rows
    // of a table are heard apart, not run together. A tab (between table cells) too.
    espeak_SetParameter(espeakLINELENGTH, kEveryLine, 0);
    std::string text = request.Text;
    std::replace(text.begin(), text.end(), '\t', '\n');
    TSpeechResampler resampler(nativeRate, request.SampleRate);
    out.clear();
    out.reserve(expectedSamples(request));
    TSynthesisSink sink{resampler, out};
    const espeak_ERROR err = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                          espeakCHARS_UTF8, nullptr, &sink);
    if (!resampler.Error.empty() || !resampler.Finish(out)) {
        why = "resampling: " + resampler.Error;
        return kSpeechFail;
    }
    if (err != EE_OK) {
        why = "espeak-ng: synthesis failed";
        return err == EE_BUFFER_FULL ? kSpeechOutOfMemory : kSpeechFail;
    }
    return kSpeechOk;
}

} // namespace zelan
