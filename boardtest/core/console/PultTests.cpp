/*
 * Runs the console's jobs as coroutines on the scheduler. Start wraps a job in Run, which goes to
 * a manual voltage set, the calibration, one framed test or a chain of them, and then records the
 * result and the finished flag. Each framed test opens a frame (units prepared, change log and
 * controls off), runs its body of voltage sets and counter waits through the common steps, and
 * closes the frame. On failure it also makes the console safe, and it logs its own verdict. Abort
 * either asks the scheduler to stop the job at its next wait, when called inside a tick, or drops
 * the job at once and does the frame's closing itself. The noise and request tests read the
 * parser's level statistics, which ClearLevels resets before each collection window.
 */
#include "PultTests.h"

#include <algorithm>
#include <cmath>

namespace zelan::boardtest {

// env_ is declared first, so it has already been moved in when console_ binds to its console and
// readings_ takes its DAC setter; steps_ and calibration_ come last because they use the members
// before them.
TPultTests::TPultTests(Env env)
    : env_(std::move(env)), console_(*env_.console), readings_(console_, env_.setDac),
      sched_({env_.nowMs, env_.stopFlag}) {}

// A job still held at destruction never reaches its own end, so its test number is reset here
// before the scheduler drops it.
TPultTests::~TPultTests() {
    readings_.SetTestNumber(0);
    sched_.Drop();
}

// Refuses while a job runs. Otherwise it clears finished_ and remembers the job, so that Abort can
// pick its log line, and hands the lazily started Run coroutine to the scheduler.
bool TPultTests::Start(Job job) {
    if (Busy())
        return false;
    finished_ = false;
    job_ = job;
    return sched_.Start(Run(job));
}

void TPultTests::ConsoleOpened() {
    // 0 V first, then the tracking: it must never follow a voltage left from before.
    console_.TakeInitialState();
    console_.State().Tracking = true;
}

void TPultTests::Abort() {
    // During a tick the job is only told to stop, and it finishes through its own failure path at
    // its next wait. Outside a tick it is dropped at once, and this branch does what that path
    // would have done: test number cleared, statistics off, result 0, frame closed and a verdict
    // logged.
    if (Busy() && sched_.InTick()) {
        sched_.Stop(); // the job ends at its next wait, safely
    } else if (Busy()) {
        readings_.SetTestNumber(0);
        sched_.Drop();
        if (env_.parser) {
            env_.parser->LevelStatsOn = false;
            env_.parser->OverloadCountOn = false;
        }
        result_ = 0;
        // framed_ is true only between BeginFrame and EndFrame, so a frame is never closed twice.
        if (framed_)
            EndFrame();
        // A voltage set by hand ends without a verdict; a test or a calibration with its own.
        if (job_ == Job::Kalibr)
            Log("Калибровка не выполнена");
        else if (job_ != Job::SrcState && job_ != Job::Set4 && job_ != Job::Set90 &&
                 job_ != Job::RestoreState)
            Log("Тест не прошел");
        // finished_ with result_ 0 lets the window read the dropped job as ended and failed.
        finished_ = true;
    }
    // Whatever was set by hand or by a job, nothing stays on the lines.
    console_.State().Tracking = true;
    console_.MakeSafe();
}

void TPultTests::BeginFrame() {
    // Framed and Calibration each set finished_ when they end, so inside AllTech or AllWork each
    // next frame clears it again until the whole chain ends.
    finished_ = false;
    result_ = 0;
    readings_.SetTestNumber(0);
    framed_ = true;
    if (env_.changeLog)
        env_.changeLog(false);
    if (env_.prepareUnits)
        env_.prepareUnits();
    // The preparation shows the debug data mode without sending it, and a unit it started
    // has none: without it the first test of a run would fail every line.
    if (env_.sendDataMode)
        env_.sendDataMode();
}

// Only reopens the controls and the change log; the verdict, MakeSafe and the result are left to
// the caller.
void TPultTests::EndFrame() {
    framed_ = false;
    if (env_.enableControls)
        env_.enableControls(true);
    if (env_.changeLog)
        env_.changeLog(true);
}

// ---- the building blocks ----

void TPultTests::ClearLevels(bool overload) {
    for (unsigned n = 0; n < 18; ++n) {
        TLevelStats& s = env_.parser->Level(n / 6, n % 6);
        // With overload counting the maximum field is a counter and starts at 0. Otherwise it is a
        // running maximum and starts at the lowest 16-bit value, just as the minimum starts at the
        // highest.
        s.Max = overload ? 0 : -32768;
        s.Min = 32767;
        s.Count = 0;
    }
}

// ---- jobs ----

TPultTask TPultTests::Run(Job job) {
    // Manual jobs return their verdict without a frame; every other job goes to a coroutine that
    // frames and logs itself.
    bool ok = false;
    switch (job) {
    case Job::SrcState:
    case Job::Set4:
    case Job::Set90:
    case Job::RestoreState:
        ok = co_await Manual(job);
        // A voltage set stopped or not established leaves nothing on the lines.
        if (!ok)
            console_.MakeSafe();
        break;
    case Job::Kalibr:
        ok = co_await Calibration(false);
        break;
    case Job::AllTestTech:
        ok = co_await AllTech();
        break;
    case Job::AllTestWork:
        ok = co_await AllWork();
        break;
    default:
        ok = co_await Framed(job);
        break;
    }
    // Set again after the inner job, even though Framed and Calibration already set them, so that
    // the manual jobs and AllTech's early supply failure also end with a verdict.
    result_ = ok ? 1 : 0;
    finished_ = true;
    co_return ok;
}

TPultTask TPultTests::Manual(Job job) {
    switch (job) {
    // SrcState sets the polarity and the keys even when the voltage wait failed, and passes that
    // wait's result on.
    case Job::SrcState: {
        const bool ok = co_await SetVoltageAndWait(0);
        console_.SetPolarity(true);
        console_.AllKeys(false);
        co_return ok;
    }
    case Job::Set4:
        co_return co_await SetVoltageAndWait(4);
    case Job::Set90:
        co_return co_await SetVoltageAndWait(90);
    default: {
        // The stored volts, polarity and both keys of each of the kLines lines come from the
        // settings path.
        const TPultConsole::Stored s = TPultConsole::LoadState(env_.settingsPath);
        co_await SetVoltageAndWait(s.volts); // restored whatever its result
        console_.SetPolarity(s.plus);
        for (unsigned n = 0; n < TPultConsole::kLines; ++n) {
            console_.SetKey(0, n, s.keys[0][n]);
            console_.SetKey(1, n, s.keys[1][n]);
        }
        co_return true;
    }
    }
}

TPultTask TPultTests::Framed(Job job) {
    // Maps a job to the heading logged before it runs. Run sends only the seven test jobs here, so
    // AonReq is the one that takes the switch's default branch.
    static const struct {
        Job job;
        const char* title;
    } kTitles[] = {
        {Job::TestSrcState, "Тест исходного состояния"},
        {Job::Utechki, "Тест утечек"},
        {Job::Porogi, "Тест нижнего порога измерения"},
        {Job::ResultKalibr, "Тест результатов калибровки"},
        {Job::CheckPolar, "Тест определения полярности"},
        {Job::AdcNoise, "Тест уровня шумов АЦП"},
        {Job::AonReq, "Тест запроса АОН"},
    };
    BeginFrame();
    // The three ADC-reading tests switch polarity checking on and apply the ADC defaults before
    // the test, and again after it. On device type 1 the frequency setting is applied as well.
    const bool adcJob = job == Job::CheckPolar || job == Job::AdcNoise || job == Job::AonReq;
    auto adcSettings = [&] {
        if (env_.adcDefaults)
            env_.adcDefaults();
        if (env_.deviceType && env_.deviceType() == 1 && env_.netFrequency0)
            env_.netFrequency0();
    };
    if (adcJob) {
        if (env_.checkPolar)
            env_.checkPolar(true);
        adcSettings();
        // Delay(0) gives up the rest of this tick before the controls are disabled and the test
        // begins.
        co_await sched_.Delay(0);
    }
    if (env_.enableControls)
        env_.enableControls(false);
    for (const auto& t : kTitles)
        if (t.job == job)
            Log(t.title);

    bool ok = false;
    switch (job) {
    case Job::TestSrcState:
        ok = co_await SrcStateTest();
        break;
    case Job::Utechki:
        ok = co_await LeakTest();
        break;
    case Job::Porogi:
        ok = co_await ThresholdTest();
        break;
    case Job::ResultKalibr:
        ok = co_await ResultTest();
        break;
    case Job::CheckPolar:
        ok = co_await PolarityTest();
        break;
    case Job::AdcNoise:
        ok = co_await NoiseTest();
        break;
    default:
        ok = co_await RequestTest();
        break;
    }

    // Test number 0 once the body ends, whether it passed, failed or was stopped.
    readings_.SetTestNumber(0);
    if (adcJob)
        adcSettings();
    // A failed or stopped test leaves no voltage on the lines.
    if (!ok)
        console_.MakeSafe();
    EndFrame();
    Log(ok ? "Тест прошел" : "Тест не прошел");
    result_ = ok ? 1 : 0;
    finished_ = true;
    co_return ok;
}

TPultTask TPultTests::SrcStateTest() {
    // Two waits on the common steps' counters, first at 0 V and then at 60 V, with plus polarity
    // and every key on.
    const auto lines = steps_.Selected();
    console_.SetPolarity(true);
    console_.AllKeys(true);
    if (!co_await SetVoltageAndWait(0))
        co_return false;
    Wait w = Wait::Done;
    // Failing lines are named only when the wait timed out. A stop returns false silently, and the
    // frame logs the verdict.
    if (!co_await steps_.WaitCounters(1, 5000, 1024, lines, &w)) {
        if (w == Wait::TimedOut)
            steps_.LogFailing(lines, 1024, [](unsigned c) {
                return "Исходное значение АЦП не равно 0 - канал " + std::to_string(c);
            });
        co_return false;
    }
    // The first part's pass is logged here because the frame logs only the final verdict, after
    // the second part.
    Log("Тест прошел");
    Log("Тест измерительной цепи");
    if (!co_await SetVoltageAndWait(60))
        co_return false;
    if (!co_await steps_.WaitCounters(2, 3000, 512, lines, &w)) {
        if (w == Wait::TimedOut)
            steps_.LogFailing(lines, 512, [](unsigned c) {
                return "Обрыв измерительной цепи - канал " + std::to_string(c);
            });
        co_return false;
    }
    co_return true;
}

TPultTask TPultTests::LeakTest() {
    // For both polarities, each selected line and each of its two keys: 220 V is set, that one key
    // closed and that single line waited on, then 0 V is set before the key opens again.
    const auto lines = steps_.Selected();
    // Every key starts off, so each wait sees exactly one closed key.
    console_.AllKeys(false);
    Wait w = Wait::Done;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        for (unsigned c : lines) {
            for (unsigned k = 0; k < 2; ++k) {
                if (!co_await SetVoltageAndWait(220))
                    co_return false;
                console_.SetKey(k, c, true);
                if (!co_await steps_.WaitCounters(3, 120000, 256, std::vector<unsigned>(1, c),
                                                  &w)) {
                    if (w == Wait::TimedOut)
                        Log("Утечка - канал " + std::to_string(c) + " вывод " + std::to_string(k) +
                            " полярность " + PolarityWord(p));
                    co_return false;
                }
                if (!co_await SetVoltageAndWait(0))
                    co_return false;
                console_.SetKey(k, c, false);
            }
        }
    }
    Log("Тест прошел");
    Log("Тест взаимосвязи каналов");
    if (!co_await SetVoltageAndWait(0))
        co_return false;
    co_return co_await InterconnectionTest(lines);
}

TPultTask TPultTests::InterconnectionTest(const std::vector<unsigned>& lines) {
    Wait w = Wait::Done;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        for (unsigned a : lines) {
            if (!co_await SetVoltageAndWait(220))
                co_return false;
            console_.SetKey(0, a, true);
            console_.SetKey(1, a, true);
            for (unsigned b : lines) {
                if (b == a)
                    continue;
                for (unsigned k = 0; k < 2; ++k) {
                    console_.SetKey(k, b, true);
                    if (!co_await steps_.WaitCounters(4, 120000, 128, std::vector<unsigned>(1, b),
                                                      &w)) {
                        if (w == Wait::TimedOut)
                            Log("Взаимосвязь - каналы " + std::to_string(a) + " и " +
                                std::to_string(b) + " вывод " + std::to_string(k) + " полярность " +
                                PolarityWord(p));
                        co_return false;
                    }
                    console_.SetKey(k, b, false);
                }
            }
            if (!co_await SetVoltageAndWait(0))
                co_return false;
            co_await sched_.Delay(100);
            console_.SetKey(0, a, false);
            console_.SetKey(1, a, false);
        }
    }
    co_return true;
}

TPultTask TPultTests::ThresholdTest() {
    // Both polarities are checked at 4 V under rule 5 and at 90 V under rule 6. Only the polarity
    // changes between the two checks, so each pair shares one voltage set.
    const auto lines = steps_.Selected();
    console_.AllKeys(true);
    if (!co_await SetVoltageAndWait(4))
        co_return false;
    Wait w = Wait::Done;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        if (!co_await steps_.WaitCounters(5, 5000, 256, lines, &w)) {
            if (w == Wait::TimedOut)
                steps_.LogFailing(lines, 256, [p](unsigned c) {
                    return "Нижний порог - канал " + std::to_string(c) + " полярность " +
                           PolarityWord(p);
                });
            co_return false;
        }
    }
    Log("Тест прошел");
    Log("Тест верхнего порога измерения");
    if (!co_await SetVoltageAndWait(90))
        co_return false;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        if (!co_await steps_.WaitCounters(6, 5000, 256, lines, &w)) {
            if (w == Wait::TimedOut)
                steps_.LogFailing(lines, 256, [p](unsigned c) {
                    return "Верхний порог - канал " + std::to_string(c) + " полярность " +
                           PolarityWord(p);
                });
            co_return false;
        }
    }
    co_return true;
}

TPultTask TPultTests::Calibration(bool allTests) {
    // Frames the calibration like a test. Afterwards tracking is turned back on and 0 V set
    // whatever the outcome, with MakeSafe added only on failure.
    BeginFrame();
    if (env_.enableControls)
        env_.enableControls(false);
    // AllTech passes true and the Kalibr job false.
    const bool ok = co_await calibration_.Run(allTests);
    readings_.SetTestNumber(0);
    console_.State().Tracking = true;
    co_await SetVoltageAndWait(0);
    if (!ok)
        console_.MakeSafe();
    EndFrame();
    Log(ok ? "Калибровка выполнена" : "Калибровка не выполнена");
    result_ = ok ? 1 : 0;
    finished_ = true;
    co_return ok;
}

TPultTask TPultTests::AllTech() {
    // On device type 0 the supplies are checked first: slot 6 × 10 / 255 must lie in [4.5, 5.5)
    // and slot 7 / 17.75 in [10.8, 13.2). For example, a raw 120 gives 4.71 and a raw 200 gives
    // 11.27, both inside.
    if (env_.deviceType && env_.deviceType() == 0 && env_.sogl) {
        const double plus5 = env_.sogl->SoglLevel[0][6].load() * 10.0 / 255.0;
        const double plus12 = env_.sogl->SoglLevel[0][7].load() / 17.75;
        const char* failed = plus5 < 4.5 || plus5 >= 5.5 ? "Напряжение +5В не в пределах"
                             : plus12 < 10.8 || plus12 >= 13.2 ? "Напряжение +12В не в пределах"
                                                               : nullptr;
        if (failed) {
            Log(failed);
            // Nothing set by hand before stays on the lines of a board out of order.
            console_.MakeSafe();
            co_return false;
        }
    }
    // The chain stops at the first failure, and each Framed call logs its own verdict.
    bool ok = co_await Framed(Job::TestSrcState);
    if (ok)
        ok = co_await Framed(Job::Porogi);
    if (ok && env_.boardKind && env_.boardKind() == 1)
        co_await sched_.Delay(1000);
    if (ok)
        ok = co_await Framed(Job::Utechki);
    if (ok)
        ok = co_await Calibration(true);
    co_return ok;
}

TPultTask TPultTests::ResultTest() {
    const auto lines = steps_.Selected();
    console_.AllKeys(true);
    if (!co_await SetVoltageAndWait(0))
        co_return false;
    Wait w = Wait::Done;
    // For each polarity the present units' lines get a polarity command, and the parser's record
    // is set to match. Then the voltage steps through 5, 10, …, 100 V, 20 sets in all, and every
    // selected line is waited on under rule 8.
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        for (unsigned u = 0; u < 3; ++u) {
            if (!steps_.UnitSelected(u))
                continue;
            for (unsigned l = 0; l < 6; ++l) {
                if (!(env_.unitPresent && env_.unitPresent(u)))
                    continue;
                if (env_.protocol)
                    env_.protocol->SendSoglCommand(u, l, static_cast<std::uint8_t>(p),
                                                   kSoglPolarity);
                if (env_.parser)
                    env_.parser->Polarity(u, l).Result = static_cast<std::uint32_t>(p);
            }
        }
        for (int v = 5; v <= 100; v += 5) {
            if (!co_await SetVoltageAndWait(static_cast<float>(v)))
                co_return false;
            // A ±10% window around the set voltage: 40 V gives 36 to 44.
            readings_.SetLevelWindow(static_cast<float>(v - 0.1 * v),
                                     static_cast<float>(v + 0.1 * v));
            if (!co_await steps_.WaitCounters(8, 5000, 128, lines, &w)) {
                if (w == Wait::TimedOut)
                    steps_.LogFailing(lines, 128, [p, v](unsigned c) {
                        return "Канал " + std::to_string(c) + " полярность " + PolarityWord(p) +
                               " напряжение " + std::to_string(v);
                    });
                co_return false;
            }
        }
    }
    co_return true;
}

TPultTask TPultTests::PolarityTest() {
    const auto lines = steps_.Selected();
    console_.AllKeys(true);
    // 15 V for a second, then 30 V, before the polarity checks start.
    if (!co_await SetVoltageAndWait(15))
        co_return false;
    co_await sched_.Delay(1000);
    if (!co_await SetVoltageAndWait(30))
        co_return false;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        // Lines 0 to 5 of every ticked unit start undecided and uncounted; every check
        // the receive thread decides counts.
        for (unsigned u = 0; u < 3; ++u) {
            if (!steps_.UnitSelected(u))
                continue;
            for (unsigned l = 0; l < 6; ++l) {
                TPolarityCheck& check = env_.parser->Polarity(u, l);
                check.Result = 2;
                check.Finished = 0;
            }
        }
        // Line c is unit c / 6, line c % 6. The wait passes when every selected line has at least
        // three decided checks, within 10 s.
        auto detected = [this](unsigned c) {
            return env_.parser->Polarity(c / 6, c % 6).Finished.load();
        };
        const Wait w = co_await sched_.WaitFor(
            [&] {
                return std::all_of(lines.begin(), lines.end(),
                                   [&](unsigned c) { return detected(c) >= 3; });
            },
            10000);
        // A stop returns false without logging; a timeout names each line still short of three.
        if (w != Wait::Done) {
            if (w == Wait::TimedOut)
                for (unsigned c : lines)
                    if (detected(c) < 3)
                        Log("Канал " + std::to_string(c) + " полярность " + PolarityWord(p));
            co_return false;
        }
    }
    co_return true;
}

TPultTask TPultTests::NoiseTest() {
    // After 4 s at 0 V with every key on, the keys open and two passes each collect 16384 samples
    // per selected line within 5 s. The first runs at the default gain with a limit of 32 on max
    // minus min, the second at the highest gain with a limit of 320.
    const auto lines = steps_.Selected();
    if (!co_await SetVoltageAndWait(0))
        co_return false;
    console_.SetPolarity(false);
    console_.AllKeys(true);
    co_await sched_.Delay(4000);
    console_.AllKeys(false);
    bool passed = false;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && env_.adcHighestGain)
            env_.adcHighestGain();
        // Only a stop ends the test here; any other outcome of the delay carries on.
        if (co_await sched_.Delay(1000) == Wait::Stopped)
            co_return false;
        ClearLevels(false);
        env_.parser->LevelStatsOn = true;
        const Wait w = co_await sched_.WaitFor(
            [&] {
                for (unsigned c : lines)
                    if (env_.parser->Level(c / 6, c % 6).Count.load() < 16384)
                        return false;
                return true;
            },
            5000);
        env_.parser->LevelStatsOn = false;
        if (w != Wait::Done)
            co_return false;
        passed = true;
        for (unsigned c : lines) {
            TLevelStats& s = env_.parser->Level(c / 6, c % 6);
            // Max still below Min is the cleared state, so the statistics are not taken as a
            // result.
            if (s.Max.load() < s.Min.load()) {
                Log("Ошибка в результатах тестирования");
                co_return false;
            }
            const int noise = s.Max.load() - s.Min.load();
            if (noise > (pass == 0 ? 32 : 320)) {
                // Each line over its limit is logged, and the pass still checks the rest.
                Log("Канал " + std::to_string(c) + " шум " + std::to_string(noise));
                passed = false;
            }
        }
    }
    co_return passed;
}

TPultTask TPultTests::RequestTest() {
    const auto lines = steps_.Selected();
    if (!co_await SetVoltageAndWait(30))
        co_return false;
    console_.SetPolarity(false);
    console_.AllKeys(false);
    for (unsigned c : lines) {
        const unsigned r = c == 0 ? 1 : 0;
        for (unsigned n : {r, c}) {
            console_.SetKey(0, n, true);
            console_.SetKey(1, n, true);
        }
        if (env_.request)
            env_.request(c, true);
        // Delay(0) lets a tick pass after the request is raised and before the statistics are
        // cleared.
        co_await sched_.Delay(0);
        ClearLevels(true);
        if (co_await sched_.Delay(2500) == Wait::Stopped) {
            if (env_.request)
                env_.request(c, false);
            co_return false;
        }
        // The request signal of a sound unit drives the reference line's ADC to full
        // scale: the maximum field counts the samples at 0x7FFF or 0x8000.
        env_.parser->OverloadCountOn = true;
        TLevelStats& ref = env_.parser->Level(r / 6, r % 6);
        // The window ends once r has 16384 samples, or fails after 5 s.
        const Wait w = co_await sched_.WaitFor([&ref] { return ref.Count.load() >= 16384; }, 5000);
        env_.parser->OverloadCountOn = false;
        if (env_.request)
            env_.request(c, false);
        co_await sched_.Delay(0);
        if (w != Wait::Done)
            co_return false;
        // Fewer than 600 full-scale samples on r fail the line.
        if (ref.Max.load() < 600) {
            Log("Канал " + std::to_string(c) + " порог " + std::to_string(ref.Max.load()));
            co_return false;
        }
        // Both lines' keys open only on a pass; on a failure they stay closed until the frame's
        // MakeSafe.
        for (unsigned n : {c, r}) {
            console_.SetKey(0, n, false);
            console_.SetKey(1, n, false);
        }
    }
    co_return true;
}

TPultTask TPultTests::AllWork() {
    // Each test only when the one before passed.
    const Job order[] = {Job::ResultKalibr, Job::CheckPolar, Job::AdcNoise, Job::AonReq};
    bool ok = true;
    for (std::size_t i = 0; ok && i < 4; ++i)
        ok = co_await Framed(order[i]);
    co_return ok;
}

} // namespace zelan::boardtest
