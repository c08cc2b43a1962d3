// Sound: the wave player's CPU when idle and while playing a minute against a jittery
// device, and channel listening's delay from a received block to its write.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "FakeAudio.h"
#include "WaveOut.h"
#include "WaveWriter.h"
#include "media/JDXWavePlayer.h"

using namespace zelan;
using namespace std::chrono_literals;

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string messageWave(int seconds) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("zelan-bench-" + std::to_string(::getpid()) + ".wav");
    audio::WaveWriter w;
    w.create(path.string(), audio::kMessageFormat);
    std::vector<std::uint8_t> second(32000);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = std::uint8_t(i * 13);
    for (int s = 0; s < seconds; ++s)
        w.append(second.data(), second.size());
    return path.string();
}

// Moves the fake clock on in uneven steps of 2 to 30 ms, `speed` times faster than
// real time: a device that takes its data in irregular bites.
class JitteryClock {
public:
    JitteryClock(std::shared_ptr<audio::FakeClock> clock, int speed)
        : thread_([this, clock, speed] {
              std::mt19937 rng(7);
              std::uniform_int_distribution<int> step(2, 30);
              while (!stop_) {
                  const int ms = step(rng);
                  std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / speed));
                  clock->advance(std::chrono::milliseconds(ms));
              }
          }) {}
    ~JitteryClock() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An opened, idle player for one second: CPU in percent of one core.
void BM_PlayerIdleCpu(benchmark::State& state) {
    const std::string file = messageWave(5);
    auto fake = std::make_shared<audio::FakeAudioBackend>(std::make_shared<audio::FakeClock>());
    for (auto _ : state) {
        TJDXWavePlayer player(fake);
        player.Open(-1, file);
        const double c0 = cpuSeconds();
        std::this_thread::sleep_for(1s);
        state.counters["cpu_pct"] = (cpuSeconds() - c0) * 100.0;
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_PlayerIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// One minute of message played in real time against a jittery device: the process's
// CPU as percent of one core (the fake device's own bookkeeping included), and the time
// the device ran dry with sound still to come (a gap).
void BM_PlayerMinuteAgainstJitter(benchmark::State& state) {
    const std::string file = messageWave(60);
    for (auto _ : state) {
        auto clock = std::make_shared<audio::FakeClock>();
        auto fake = std::make_shared<audio::FakeAudioBackend>(clock);
        TJDXWavePlayer player(fake);
        player.Open(-1, file);
        const double c0 = cpuSeconds();
        player.Play();
        {
            JitteryClock jitter(clock, 1);
            // Looked at ten times a second, as the recorder's display does.
            while (player.GetState() == TJDXWavePlayer::psPlay)
                std::this_thread::sleep_for(100ms);
        }
        const double cpu = cpuSeconds() - c0;
        const auto rec = fake->snapshot(*fake->lastOutput());
        state.counters["cpu_pct_of_core"] = cpu / 60.0 * 100.0;
        state.counters["played_s"] = double(rec.played.size()) / 32000.0;
        state.counters["gap_ms"] = double(rec.gapUs) / 1000.0;
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_PlayerMinuteAgainstJitter)->Iterations(1)->Unit(benchmark::kMillisecond);

// Listening at 64 kHz: 1024-sample blocks arrive every 16 ms; how long from Put to the
// block being written to the device (milliseconds, mean and worst).
void BM_Listening64kBlockToWrite(benchmark::State& state) {
    auto clock = std::make_shared<audio::FakeClock>();
    auto fake = std::make_shared<audio::FakeAudioBackend>(clock);
    boardtest::CWaveOut out(fake);
    out.Open(64000, 1, 2, boardtest::CWaveOut::kPcm);
    JitteryClock jitter(clock, 1);
    auto rec = fake->lastOutput();
    std::vector<std::uint8_t> block(2048, 1);
    double worst = 0, total = 0;
    int blocks = 0;
    // Past the half second of silence first.
    fake->waitUntil([&] { return rec->written >= 64000; });
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            std::uint64_t before = 0;
            fake->waitUntil([&] {
                before = rec->written;
                return true;
            });
            const auto t0 = std::chrono::steady_clock::now();
            out.Put(block.data(), block.size());
            fake->waitUntil([&] { return rec->written >= before + block.size(); }, 2s);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            worst = std::max(worst, ms);
            total += ms;
            ++blocks;
            std::this_thread::sleep_for(16ms);
        }
    }
    state.counters["mean_ms"] = total / std::max(1, blocks);
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_Listening64kBlockToWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
