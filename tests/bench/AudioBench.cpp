// Sound: the wave player's CPU when idle and while playing a minute against a jittery
// device, and channel listening's delay from a received block to its write (the output
// alone, and the whole way from the board's stream through the receive thread).
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "FakeAudio.h"
#include "WaveWriter.h"
#include "device/Event.h"
#include "media/JDXWavePlayer.h"
#include "run/BoardRun.h"
#include "sim/SimLocalBoard.h"
#include "stream/WaveOut.h"
#include "texts/Skin.h"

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

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Moves the fake clock on in uneven steps of 2 to 30 ms, `speed` times faster than
// real time: a device that takes its data in irregular bites. (Steps of the nominal
// length: a clock thread held up by a loaded machine makes the device slower, never a
// bite larger than its buffer.) Its own CPU is the simulated hardware's, not the player's.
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
              cpu_ = threadCpuSeconds();
          }) {}
    ~JitteryClock() { stop(); }
    // Stops the clock; the CPU seconds its thread used.
    double stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return cpu_;
    }

private:
    std::atomic<bool> stop_{false};
    double cpu_ = 0;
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

// One minute of message played against a jittery device: the player's CPU (the
// process's, less the simulated device's clock thread) as percent of one core over the
// time it took, and the time the device ran dry with sound still to come (a gap).
void BM_PlayerMinuteAgainstJitter(benchmark::State& state) {
    const std::string file = messageWave(60);
    for (auto _ : state) {
        auto clock = std::make_shared<audio::FakeClock>();
        auto fake = std::make_shared<audio::FakeAudioBackend>(clock);
        TJDXWavePlayer player(fake);
        player.Open(-1, file);
        const double c0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        player.Play();
        JitteryClock jitter(clock, 1);
        // Looked at ten times a second, as the recorder's display does.
        while (player.GetState() == TJDXWavePlayer::psPlay)
            std::this_thread::sleep_for(100ms);
        const double deviceCpu = jitter.stop();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpuSeconds() - c0 - deviceCpu;
        const auto rec = fake->snapshot(*fake->lastOutput());
        state.counters["cpu_pct_of_core"] = cpu / wall * 100.0;
        state.counters["device_clock_pct"] = deviceCpu / wall * 100.0;
        state.counters["wall_s"] = wall;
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
    // Past the half second of silence first: until it has played, the device is full.
    fake->waitUntil([&] { return rec->position >= 64000; });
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

// Listening at 64 kHz through a run: the simulated board receives 1024 frames of its
// ADC, 16 ms after the last block was written; how long from their arrival on the board
// until the listened channel's block is written to the device (the board's event, the
// receive thread's read and parse, the FIFO, the output thread). As in the benchmark
// above, blocks come no faster than the device plays, so what is measured is the path,
// not a device that is full.
void BM_Listening64kReceiveToWrite(benchmark::State& state) {
    using namespace boardtest;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zelan-bench-listen-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir / "sdata.skn", std::ios::binary)
            << std::string(CSkin::kTrailerSize, '\0');
    }
    auto clock = std::make_shared<audio::FakeClock>();
    auto fake = std::make_shared<audio::FakeAudioBackend>(clock);
    CWaveOut out(fake);
    SimLocalBus bus;
    auto sim = bus.Add(kVirk18LDevice, 0, 0x200000u | 6u);
    sim->SetFramesPerMs(0); // the benchmark delivers the frames itself
    CJdx32Driver board, pult;
    CEvent rx, tx, pultRx;
    rx.Create();
    tx.Create();
    pultRx.Create();
    TUdpTransport udp;
    CSkin skin(dir.string());
    TDeviceSearch search(board, udp, skin, [](const std::string&) {});
    search.SearchDevices(0);
    search.DeviceNumberChange(0);
    TBoardRun::Env e;
    e.search = &search;
    e.udp = &udp;
    e.board = &board;
    e.pult = &pult;
    e.rxEvent = rx.Handle();
    e.txEvent = tx.Handle();
    e.pultRxEvent = pultRx.Handle();
    e.folder = dir.string();
    e.deviceType = [] { return 0; };
    e.listening = &out;
    e.listenedLine = [] { return 3; };
    e.listeningOn = [] { return true; }; // at ADC 0's 64 kHz
    auto run = std::make_unique<TBoardRun>(e);
    run->Adc.values.rate[0] = 3; // 64 kHz
    if (!run->Start() || !out.IsOpen()) {
        state.SkipWithError("the run or the listening did not start");
        return;
    }
    std::vector<std::uint8_t> block;
    for (unsigned n = 0; n < kChannelBlock; ++n) {
        block.push_back(0);
        block.push_back('G');
        for (unsigned ch = 0; ch < 6; ++ch) {
            block.push_back(std::uint8_t(n * 7 + ch));
            block.push_back(std::uint8_t(ch));
        }
    }
    auto rec = fake->lastOutput();
    double worst = 0, total = 0;
    int blocks = 0;
    {
        JitteryClock jitter(clock, 1);
        // Past the half second of silence first: until it has played, the device is full.
        fake->waitUntil([&] { return rec->position >= 64000; });
        for (auto _ : state) {
            for (int i = 0; i < 200; ++i) {
                std::uint64_t before = 0;
                fake->waitUntil([&] {
                    before = rec->written;
                    return true;
                });
                const auto t0 = std::chrono::steady_clock::now();
                sim->QueueStreamBytes(block);
                fake->waitUntil([&] { return rec->written >= before + 2 * kChannelBlock; }, 2s);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
                worst = std::max(worst, ms);
                total += ms;
                ++blocks;
                std::this_thread::sleep_for(16ms);
            }
        }
        run->StopNow();
    }
    state.counters["mean_ms"] = total / std::max(1, blocks);
    state.counters["worst_ms"] = worst;
    run.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Listening64kReceiveToWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
