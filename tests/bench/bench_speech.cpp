// One minute of speech spoken into a message wave through the speech object: the
// engine, the 22050 -> 16000 Hz resampling and the file. Aim: at most 1.5 times what
// espeak-ng alone takes to write the same text into a wave (the anchor, measured in
// the same run).
#include "speech/Resampler.h"
#include "speech/TextToSpeech.h"

#include "WaveBytes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <espeak-ng/speak_lib.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace zelan;
using zelan::testing::le16;
using zelan::testing::le32;
namespace fs = std::filesystem;

// About a minute at the engine's own speed.
std::string minuteOfText() {
    const std::string sentence = "Внимание! Объявлена учебная тревога. Всем сотрудникам дежурной "
                                 "смены просим срочно прибыть на рабочее место и доложить "
                                 "руководителю о прибытии. ";
    std::string text;
    for (int i = 0; i < 7; ++i)
        text += sentence;
    return text;
}

// The anchor: espeak-ng alone, as a plain program uses the library: the same voice
// (the first Russian one), speed and pitch, the samples gathered in a vector and
// written after a 44-byte wave header. It runs in a child process of its own, started
// once as the speech object is, because the library keeps one state per process (a
// second start in this process would leave espeak_Terminate waiting forever). The
// parent asks for one message a time and takes the child's time for it.
int gather(short* wav, int count, espeak_EVENT* events) {
    if (wav && count > 0 && events && events->user_data) {
        auto* out = static_cast<std::vector<short>*>(events->user_data);
        out->insert(out->end(), wav, wav + count);
    }
    return 0;
}

std::string firstRussianVoice() {
    if (const espeak_VOICE** list = espeak_ListVoices(nullptr))
        for (; *list; ++list) {
            const char* lang = (*list)->languages ? (*list)->languages + 1 : "";
            if (std::string(lang) == "ru" || std::string(lang).starts_with("ru-"))
                return (*list)->identifier;
        }
    return "ru";
}

// The child: one message spoken and written for every byte read; answers with the
// seconds it took and the samples spoken, or a negative time when the library fails.
[[noreturn]] void speakOnRequest(int in, int out, const std::string& text,
                                 const std::string& wave) {
    const int rate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate > 0) {
        espeak_SetSynthCallback(gather);
        espeak_SetVoiceByName(firstRussianVoice().c_str());
        espeak_SetParameter(espeakRATE, static_cast<int>(kSpeedDefault), 0);
        espeak_SetParameter(espeakPITCH, kPitchDefault, 0);
    }
    char request = 0;
    while (::read(in, &request, 1) == 1) {
        double answer[2] = {-1, 0};
        if (rate > 0) {
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<short> pcm;
            espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                         nullptr, &pcm);
            const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
            const std::string header = "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) +
                                       le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16) +
                                       "data" + le32(bytes);
            {
                std::ofstream f(wave, std::ios::binary);
                f.write(header.data(), static_cast<std::streamsize>(header.size()));
                f.write(reinterpret_cast<const char*>(pcm.data()), bytes);
            }
            answer[0] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            answer[1] = static_cast<double>(pcm.size()) / rate;
        }
        if (::write(out, answer, sizeof answer) != sizeof answer)
            break;
    }
    ::_exit(0);
}

void BM_EspeakAloneMinuteToFile(benchmark::State& state) {
    const fs::path dir =
        fs::temp_directory_path() / ("zelan_bench_espeak_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string wave = (dir / "message.wav").string();
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        speakOnRequest(toChild[0], fromChild[1], minuteOfText(), wave);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    double answer[2] = {0, 0};
    for (auto _ : state) {
        const char request = 1;
        if (::write(toChild[1], &request, 1) != 1 ||
            ::read(fromChild[0], answer, sizeof answer) != sizeof answer || answer[0] < 0) {
            state.SkipWithError("espeak-ng failed");
            break;
        }
        state.SetIterationTime(answer[0]);
    }
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::waitpid(child, nullptr, 0);
    state.counters["speech_s"] = answer[1];
    fs::remove_all(dir);
}
BENCHMARK(BM_EspeakAloneMinuteToFile)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SpeakMinuteToFile(benchmark::State& state) {
    const fs::path dir =
        fs::temp_directory_path() / ("zelan_bench_speech_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string wave = (dir / "message.wav").string();
    const std::string text = minuteOfText();
    TTextToSpeech tts;
    if (!tts.SelectEngine(0)) {
        state.SkipWithError(tts.LastError.c_str());
        return;
    }
    for (auto _ : state) {
        if (!tts.SpeakToFile(text, wave) || !tts.WaitIdle()) {
            state.SkipWithError(tts.LastError.c_str());
            break;
        }
    }
    const auto bytes = fs::file_size(wave);
    state.counters["speech_s"] = static_cast<double>(bytes - 58) / 32000.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_SpeakMinuteToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resampling's share: one minute of the engine's 22050 Hz output to 16000 Hz.
void BM_ResampleMinute(benchmark::State& state) {
    std::vector<std::int16_t> in(22050 * 60), out;
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
    for (auto _ : state) {
        ResampleSpeech(in, 22050, 16000, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ResampleMinute)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
