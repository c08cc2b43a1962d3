#pragma once
// espeak-ng keeps global state, so one worker thread of the process owns it: every
// call into the library runs there, one job after another in the order posted.
// Its voices are the engines the operator chooses from, Russian first.
#include "SpeechResult.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelan {

class TSpeechEngine {
public:
    struct Voice {
        std::string Name;       // shown to the operator
        std::string Identifier; // what the library selects it by
        std::string Language;
    };
    struct Request {
        std::string Voice; // identifier
        int Rate = 175;    // words per minute
        int Pitch = 50;    // 0 to 100
        std::string Text;  // UTF-8
        int SampleRate = 16000;
    };
    // Told on the worker thread: the code, the samples at the requested rate, the reason.
    using Done =
        std::function<void(TSpeechResult code, std::vector<std::int16_t> samples, std::string why)>;

    static TSpeechEngine& Instance();

    // Starts the library once (waits for the worker). A missing voice data folder
    // gives kSpeechNotRegistered; the reason goes to `why`.
    TSpeechResult Start(std::string* why = nullptr);
    // The voices, Russian first; empty until Start succeeded.
    std::vector<Voice> Voices() const;
    // The library's own output rate (22050 with the shipped voices); 0 before Start.
    int NativeRate() const;

    // Synthesises on the worker, after every job posted before, and calls `done` there.
    void PostSynthesis(Request request, Done done);
    // Runs `job` on the worker after every job posted before.
    void Post(std::function<void()> job);
    // Waits until every job posted so far has run.
    void Drain();

    TSpeechEngine(const TSpeechEngine&) = delete;
    TSpeechEngine& operator=(const TSpeechEngine&) = delete;

private:
    TSpeechEngine();
    ~TSpeechEngine();

    void run();
    TSpeechResult startOnWorker(std::string& why);
    TSpeechResult synthesizeOnWorker(const Request& request, std::vector<std::int16_t>& out,
                                     std::string& why);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stop_ = false;
    // Written on the worker during Start, read under mutex_.
    bool started_ = false;
    TSpeechResult startResult_ = kSpeechOk;
    std::string startWhy_;
    std::vector<Voice> voices_;
    int nativeRate_ = 0;
    std::thread thread_;
};

} // namespace zelan
