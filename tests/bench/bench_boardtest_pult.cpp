// The console tests on the simulated console and its fast clock: a whole calibration of
// a six-line unit, each console test, and how soon a stop is answered.
#include <benchmark/benchmark.h>

#include <chrono>

#include "PultRig.h"

using namespace zelan::boardtest;

namespace {

// The model runs as fast as the receive thread reads its stream.
constexpr unsigned kScale = 1000;

// Starts the rig with one six-line unit; false after telling the benchmark it did not.
bool Started(PultRig& rig, benchmark::State& state) {
    if (rig.Start(1, {}, kScale))
        return true;
    state.SkipWithError("the run did not start");
    return false;
}

// The seconds `job` takes on the rig; `done` whether it ended within `simMs` of its clock.
double TimedJob(PultRig& rig, TPultTests::Job job, std::uint64_t simMs, bool& done) {
    const auto t0 = std::chrono::steady_clock::now();
    done = rig.RunJob(job, simMs);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PultCalibration6Lines(benchmark::State& state) {
    for (auto _ : state) {
        PultRig rig;
        if (!Started(rig, state))
            return;
        const std::uint64_t sim0 = rig.model->NowMs();
        bool done = false;
        const double s = TimedJob(rig, TPultTests::Job::Kalibr, 3'600'000, done);
        if (!done || rig.LastLine() != "Калибровка выполнена") {
            state.SkipWithError(("the calibration did not pass: " + rig.LastLine()).c_str());
            return;
        }
        state.SetIterationTime(s);
        state.counters["simulated_s"] = (rig.model->NowMs() - sim0) / 1000.0;
    }
}
BENCHMARK(BM_PultCalibration6Lines)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Every technological test of a six-line unit with serial 5, ending with its table.
void BM_PultAllTechTests6Lines(benchmark::State& state) {
    for (auto _ : state) {
        PultRig rig;
        if (!Started(rig, state))
            return;
        bool done = false;
        const double s = TimedJob(rig, TPultTests::Job::AllTestTech, 3'600'000, done);
        if (!done || rig.LastLine() != "Калибровка выполнена" ||
            rig.dir.read("Host_005_6.tbl").size() != TPultTable::kFileSize) {
            state.SkipWithError(("no table: " + rig.LastLine()).c_str());
            return;
        }
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_PultAllTechTests6Lines)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PultTest(benchmark::State& state) {
    const auto job = static_cast<TPultTests::Job>(state.range(0));
    for (auto _ : state) {
        PultRig rig;
        if (!Started(rig, state))
            return;
        bool done = false;
        const double s = TimedJob(rig, job, 600'000, done);
        if (!done || rig.tests->Result() != 1) {
            std::string why = "the test did not pass:";
            for (std::size_t i = rig.log.size() > 4 ? rig.log.size() - 4 : 0; i < rig.log.size();
                 ++i)
                why += " / " + rig.log[i];
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_PultTest)
    ->ArgName("job")
    ->Arg(static_cast<int>(TPultTests::Job::TestSrcState))
    ->Arg(static_cast<int>(TPultTests::Job::Utechki))
    ->Arg(static_cast<int>(TPultTests::Job::Porogi))
    ->Arg(static_cast<int>(TPultTests::Job::ResultKalibr))
    ->Arg(static_cast<int>(TPultTests::Job::CheckPolar))
    ->Arg(static_cast<int>(TPultTests::Job::AdcNoise))
    ->Arg(static_cast<int>(TPultTests::Job::AonReq))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// From the stop button to the job ended and the console told to go safe, ticked every
// 2 ms like the window's timer.
void BM_PultStopAnswered(benchmark::State& state) {
    PultRig rig;
    if (!Started(rig, state))
        return;
    for (auto _ : state) {
        rig.tests->Start(TPultTests::Job::Kalibr);
        rig.Until([&] { return rig.tests->Readings().TestNumber() == 7; }, 60'000);
        const auto t0 = std::chrono::steady_clock::now();
        rig.tests->Stop();
        while (rig.tests->Busy()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            rig.tests->Tick();
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_PultStopAnswered)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
