// One minute of speech spoken into a message wave through the speech object: the
// engine, the 22050 -> 16000 Hz resampling and the file. Aim: at most 1 s.
#include "speech/Resampler.h"
#include "speech/TextToSpeech.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace zelan;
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
