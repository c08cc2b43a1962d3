/*
 * Runs the optocoupler calibration as scheduler coroutines. Run walks the ticked units and their
 * lines, and CalibrateLine closes both keys of a line and calls RaiseSteps once per polarity.
 * RaiseSteps lets the receive-thread tracking in TPultReadings settle each step before it reads
 * the console's voltage. Store packs both polarities into the unit's table, which Run writes to
 * file only in all-tests mode, and any false result ends the run.
 */
#include "PultCalibration.h"

#include <cmath>
#include <string>
#include <vector>

namespace zelan::boardtest {

namespace {
constexpr unsigned kSteps = TPultTable::kSteps;
}

TPultTask TPultCalibration::Run(bool allTests) {
    const TPultEnv& env = steps_.Env();
    steps_.Console().AllKeys(false);
    table_.Clear();
    steps_.Log("Калибровка оптронов");
    for (unsigned u = 0; u < 3; ++u) {
        if (!steps_.UnitSelected(u))
            continue;
        // Each unit's table starts clean: no slot carries what an earlier unit left.
        table_.Clear();
        const int lines = steps_.Lines(u);
        for (int li = 0; li < lines; ++li) {
            const auto l = static_cast<unsigned>(li);
            // Outside all-tests mode, only lines the console window ticks are done, and a missing
            // hook skips every line. The hook gets the line index within the unit, not the
            // channel.
            if (!allTests && !(env.channelSelected && env.channelSelected(l)))
                continue;
            if (!co_await CalibrateLine(u, l))
                co_return false;
        }
        if (allTests) {
            // A missing sogl state gives serial 0 and a missing device-type hook gives type 0,
            // both in the file name and in the header.
            const std::uint32_t serial = env.sogl ? env.sogl->SoglSerial[u].load() : 0;
            const int type = env.deviceType ? env.deviceType() : 0;
            if (!table_.Write(env.tableFolder, type, u, serial, lines)) {
                steps_.Log("Ошибка при записи таблицы");
                co_return false;
            }
        }
    }
    co_return true;
}

TPultTask TPultCalibration::CalibrateLine(unsigned u, unsigned l) {
    TPultConsole& console = steps_.Console();
    const unsigned c = u * 6 + l;
    console.SetKey(0, c, true);
    console.SetKey(1, c, true);
    // Unreached steps keep 127.5 V, which Store turns into 255 and rejects below step 600, so a
    // polarity that stops early fails there. Step 0 of each polarity is 0 V.
    std::vector<float> volts(2 * kSteps, 127.5f);
    volts[0] = volts[kSteps] = 0.0f;
    for (int p = 0; p < 2; ++p) {
        if (!co_await RaiseSteps(u, l, p, volts.data() + static_cast<std::size_t>(p) * kSteps))
            co_return false;
    }
    if (!Store(u, l, volts.data()))
        co_return false;
    console.SetKey(0, c, false);
    console.SetKey(1, c, false);
    co_return true;
}

TPultTask TPultCalibration::RaiseSteps(unsigned u, unsigned l, int p, float* volts) {
    using Wait = TPultSteps::Wait;
    TPultConsole& console = steps_.Console();
    TPultState& st = console.State();
    const unsigned c = u * 6 + l;
    console.SetPolarity(p == 1);
    st.Tracking = true;
    if (!co_await steps_.SetVoltageAndWait(0))
        co_return false;
    st.Tracking = false;
    readings_.TrackLine(u, l);
    unsigned step = 1;
    unsigned retries = 0;
    while (step < kSteps) {
        // Readings are ignored while the new step is posted. Test 7 then routes the line's
        // readings to Track, which aims the measurement at the step number itself.
        readings_.SetTestNumber(0);
        const std::uint32_t generation = readings_.BeginStep(step);
        readings_.SetTestNumber(7);
        const Wait w = co_await steps_.Scheduler().WaitFor(
            [this, generation] {
                return readings_.StepEstablished(generation) || readings_.DacLimit();
            },
            5000);
        if (w == Wait::Stopped) {
            readings_.SetTestNumber(0);
            co_return false;
        }
        if (w == Wait::TimedOut) {
            steps_.Log("Ошибка уст. напряж. канал " + std::to_string(c) + " полярн. " +
                       TPultSteps::PolarityWord(p) + " шаг " + std::to_string(step));
            if (++retries > kStepRetries) {
                readings_.SetTestNumber(0);
                co_return false;
            }
            // A timed-out step is retried with a fresh generation, and the fourth time-out in a
            // row fails the polarity.
            continue;
        }
        retries = 0;
        if (readings_.DacLimit())
            break;
        // Rounded to the nearest 0.5 V: 37.3 V gives floor(75.1) * 0.5 = 37.5 V.
        const float v2 = static_cast<float>(std::floor(2.0 * console.MeasuredVolts() + 0.5) * 0.5);
        if (v2 > 127.5f)
            break;
        volts[step] = v2;
        ++step;
    }
    readings_.SetTestNumber(0);
    co_return true;
}

bool TPultCalibration::Store(unsigned u, unsigned l, const float* volts) {
    const unsigned c = u * 6 + l;
    for (unsigned p = 0; p < 2; ++p) {
        for (unsigned i = 0; i < kSteps; ++i) {
            // Truncated to half-volt units, so 37.5 V becomes 75 and the 127.5 V fill becomes 255.
            // The byte is set before the check, so a failing slot stays partly written.
            const auto b = static_cast<std::uint8_t>(volts[p * kSteps + i] * 2.0f);
            table_.Set(l, p, i, b);
            if (i < 600 && b == 255) {
                steps_.Log("Неверные данные в таблице калибровки");
                steps_.Log("Канал " + std::to_string(c) + " полярн. " +
                           TPultSteps::PolarityWord(static_cast<int>(p)) + " шаг " +
                           std::to_string(i));
                return false;
            }
        }
    }
    return true;
}

} // namespace zelan::boardtest
