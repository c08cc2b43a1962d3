// The board test program's receive side: the frame parser's throughput, the CPU that a
// run of a board with three ADCs at full rate costs, and how fast a stop is answered.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "device/Event.h"
#include "run/BoardRun.h"
#include "sim/SimLocalBoard.h"
#include "stream/FrameParser.h"
#include "texts/Skin.h"

using namespace zelan::boardtest;
using namespace std::chrono_literals;

namespace {

// Builds about 1 MB of frames: a byte 0, 1 or 2 rotating per frame, then 'G', then six 16-bit
// values, low byte first, masked to 15 bits. For n = 0 the frame starts 00 'G' 00 00 E8 03, since
// channel 1 is 1000 = 0x03E8. With withReplies, every 50th frame is followed by four more bytes.
std::vector<std::uint8_t> Stream(bool withReplies) {
    std::vector<std::uint8_t> s;
    s.reserve(1u << 20);
    std::uint32_t n = 0;
    // Each pass adds at most 18 bytes, so stopping 32 short of 1 MiB stays within the reserve. The
    // buffer also ends on a whole frame, so repeated feeds join cleanly.
    while (s.size() < (1u << 20) - 32) {
        const unsigned adc = n % 3;
        s.push_back(static_cast<std::uint8_t>(adc));
        s.push_back('G');
        for (int c = 0; c < 6; ++c) {
            const auto v = static_cast<std::int16_t>((n * 37 + c * 1000) & 0x7FFF);
            s.push_back(static_cast<std::uint8_t>(v & 0xFF));
            s.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        if (withReplies && n % 50 == 0) {
            s.push_back(static_cast<std::uint8_t>(0x28 | (n % 3)));
            s.push_back('G');
            s.push_back(static_cast<std::uint8_t>(n));
            s.push_back(24);
        }
        ++n;
    }
    return s;
}

// One read of 1 MB after another, as the receive thread hands them over.
void BM_FrameParser(benchmark::State& state) {
    const auto s = Stream(state.range(0) != 0);
    // One parser is used across all iterations, so each Feed continues after the previous buffer's
    // last frame.
    TFrameParser p;
    unsigned replies = 0;
    TFrameParser::Hooks h;
    h.reply = [&](unsigned, unsigned, std::uint8_t, std::uint8_t) { ++replies; };
    p.SetHooks(h);
    for (auto _ : state)
        p.Feed(s.data(), s.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
    state.counters["sync_errors"] = p.Counters().SyncErrors.load();
    benchmark::DoNotOptimize(replies);
}
BENCHMARK(BM_FrameParser)->Arg(0)->Arg(1)->ArgName("replies");

// The same with polarity checks and level statistics running on every line.
void BM_FrameParserChecking(benchmark::State& state) {
    const auto s = Stream(false);
    TFrameParser p;
    p.LevelStatsOn = true;
    for (auto _ : state) {
        // Limits and checks are set again before each feed, inside the timed loop.
        for (unsigned k = 0; k < 3; ++k) {
            p.SetPolarityLimits(k, 4, 1u << 30);
            for (unsigned c = 0; c < 6; ++c)
                p.StartPolarityCheck(k, c);
        }
        p.Feed(s.data(), s.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_FrameParserChecking);

// Holds a simulated local board and the whole run built on it. Constructing it prepares a
// temporary folder, finds the device and applies one rate index to all three ADCs.
struct LocalRun {
    std::filesystem::path dir;
    SimLocalBus bus;
    std::shared_ptr<SimLocalBoard> sim;
    CJdx32Driver board, pult;
    CEvent rx, tx, pultRx;
    TUdpTransport udp;
    std::unique_ptr<CSkin> skin;
    std::unique_ptr<TDeviceSearch> search;
    std::unique_ptr<TBoardRun> run;

    explicit LocalRun(int rateIndex) {
        // The process id keeps concurrent benchmark processes out of each other's folder.
        dir = std::filesystem::temp_directory_path() /
              ("bench-boardrun-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        {
            // CSkin is built from this folder, so a skin file of kTrailerSize zero bytes is
            // written first.
            std::FILE* f = std::fopen((dir / "sdata.skn").c_str(), "wb");
            std::vector<char> zero(CSkin::kTrailerSize, 0);
            std::fwrite(zero.data(), 1, zero.size(), f);
            std::fclose(f);
        }
        skin = std::make_unique<CSkin>(dir.string());
        // Three positions of six channels: three ADCs.
        sim = bus.Add(kVirk18LDevice, 0, 0x200000u | 6u | 6u << 4 | 6u << 8);
        search = std::make_unique<TDeviceSearch>(board, udp, *skin, [](const std::string&) {});
        // Searches for devices, then selects device number 0.
        search->SearchDevices(0);
        search->DeviceNumberChange(0);
        // The events are created before their handles are copied into Env.
        rx.Create();
        tx.Create();
        pultRx.Create();
        TBoardRun::Env e;
        e.search = search.get();
        e.udp = &udp;
        e.board = &board;
        e.pult = &pult;
        e.rxEvent = rx.Handle();
        e.txEvent = tx.Handle();
        e.pultRxEvent = pultRx.Handle();
        e.folder = dir.string();
        e.deviceType = [] { return 0; };
        run = std::make_unique<TBoardRun>(e);
        for (int n = 0; n < 3; ++n)
            run->Adc.values.rate[n] = rateIndex;
    }
    ~LocalRun() {
        // The run is torn down first, while its folder still exists; errors from the removal are
        // ignored through ec.
        run.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

double ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // For 2 s and 500000000 ns this gives 2.5.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A run of a board with three ADCs at 64 kHz (about 2.7 MB/s): the receive thread and
// the 20 ms loop on the window thread, as a share of one core. BOARDTEST_RUN_SECONDS
// sets the length (10 s by default).
void BM_ThreeAdcRunCpu(benchmark::State& state) {
    const char* env = std::getenv("BOARDTEST_RUN_SECONDS");
    // A value atoi cannot read, or one below 1, runs for 1 s.
    const int seconds = env ? std::max(1, std::atoi(env)) : 10;
    for (auto _ : state) {
        LocalRun r(3);
        if (!r.run->Start()) {
            state.SkipWithError("the run did not start");
            return;
        }
        const double loop0 = ThreadCpu();
        const double rx0 = r.run->ReceiveCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
            // Deadlines advance by 20 ms from the start rather than from each wake-up, so time
            // spent in Tick does not stretch the period.
            next += 20ms;
            std::this_thread::sleep_until(next);
            r.run->Tick();
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // ThreadCpu covers only this loop's thread; the receive thread reports its own CPU time.
        // For example, 0.5 s of CPU over 10 s of wall time reads as 5%.
        const double cpu = (ThreadCpu() - loop0) + (r.run->ReceiveCpuSeconds() - rx0);
        const TRxCounters& c = r.run->Parser.Counters();
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["MB_per_s"] = c.TotalBytes.load() / wall / 1e6;
        state.counters["sync_errors"] = c.SyncErrors.load();
        state.counters["overflows"] = c.Overflows.load();
        state.counters["lost_interrupts"] = c.LostInterrupts.load();
        state.counters["frames"] =
            double(c.AdcFrames[0].load()) + c.AdcFrames[1].load() + c.AdcFrames[2].load();
        r.run->StopNow();
    }
}
BENCHMARK(BM_ThreeAdcRunCpu)->Iterations(1)->Unit(benchmark::kSecond);

// From the stop button to the run's end (ADCs halted, threads joined, board closed).
void BM_StopAnswered(benchmark::State& state) {
    for (auto _ : state) {
        // Building the rig and the 200 ms warm-up of ten ticks are left out of the time.
        state.PauseTiming();
        LocalRun r(1);
        if (!r.run->Start()) {
            state.SkipWithError("the run did not start");
            return;
        }
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(20ms);
            r.run->Tick();
        }
        state.ResumeTiming();
        r.run->RequestStop();
        // Tick is called with no pause until it returns false.
        while (r.run->Tick()) {
        }
        // Releasing the run is left out of the time.
        state.PauseTiming();
        r.run.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StopAnswered)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
