// Decoding one second of channel audio must stay far below a second; enciphering a
// users file record is done 10 times per record on every login check.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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

BENCHMARK_MAIN();
