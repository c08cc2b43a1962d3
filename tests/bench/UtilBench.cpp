// Decoding one second of channel audio must stay far below a second; enciphering a
// users file record is done 10 times per record on every login check; stopping the
// listener in mode 1 must take well under 0.2 s whatever the sound output does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "AudioDevice.h"
#include "ChannelListener.h"
#include "FakeAudio.h"
#include "MsAdpcm.h"
#include "RecordCipher.h"

using namespace zelan::util;

static void BM_DecodeAdpcmSecond(benchmark::State& state) {
    const int channels = int(state.range(0));
    const auto format = adpcmFormatFor(8000, channels);
    std::vector<uint8_t> data(std::size_t(format.bytesPerSecond));
    uint32_t x = 1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = uint8_t(x >> 16);
    }
    for (std::size_t at = 0; at < data.size(); at += std::size_t(format.blockAlign))
        for (int c = 0; c < channels; ++c)
            data[at + std::size_t(c)] = uint8_t(c); // valid predictors
    std::vector<int16_t> out;
    out.reserve(std::size_t(format.sampleRate * channels * 2));
    for (auto _ : state) {
        out.clear();
        decodeAdpcm(data.data(), data.size(), channels, format.blockAlign, format.samplesPerBlock,
                    out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_DecodeAdpcmSecond)->Arg(1)->Arg(2);

static void BM_CipherRecordFields(benchmark::State& state) {
    RecordCipher cipher;
    cipher.prepare("KUL BRONZEAX MEQ7Z  ");
    uint8_t record[202] = {};
    const int fields[10][2] = {{0, 2},    {2, 2},   {4, 20},  {24, 50}, {74, 100},
                               {174, 20}, {194, 2}, {196, 2}, {198, 2}, {200, 2}};
    for (auto _ : state) {
        for (const auto& f : fields)
            cipher.crypt(record + f[0], std::size_t(f[1]), true);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_CipherRecordFields);

// Start in mode 1, let the output begin its half second of silence, then time the
// stop. Arg 0: a sound device that plays nothing at all (its clock stands still);
// arg 1: PulseAudio (the server PULSE_SERVER names).
static void BM_ListenerStopInModeOne(benchmark::State& state) {
    const bool pulse = state.range(0) == 1;
    if (pulse && !std::getenv("PULSE_SERVER")) {
        state.SkipWithError("no sound server (PULSE_SERVER)");
        return;
    }
    zelan::audio::setAudioBackend(pulse ? zelan::audio::pulseAudioBackend()
                                        : std::make_shared<zelan::audio::FakeAudioBackend>(
                                              std::make_shared<zelan::audio::FakeClock>()));
    for (auto _ : state) {
        state.PauseTiming();
        ChannelListener listener(deviceAudioOutput());
        if (listener.listen(47911, 8000, 1, 2, ChannelListener::kAdpcmPlayAndPipe) != 1) {
            state.SkipWithError("cannot listen");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.ResumeTiming();
        listener.stop();
    }
    zelan::audio::setAudioBackend(nullptr);
}
BENCHMARK(BM_ListenerStopInModeOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
