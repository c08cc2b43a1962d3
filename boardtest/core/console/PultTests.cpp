#include "PultTests.h"

#include <algorithm>
#include <cmath>

#include "Paths.h"

namespace zelan::boardtest {

TPultTask& TPultTask::operator=(TPultTask&& other) noexcept {
    if (this != &other) {
        if (h_)
            h_.destroy();
        h_ = other.h_;
        other.h_ = {};
    }
    return *this;
}

TPultTask::~TPultTask() {
    if (h_)
        h_.destroy();
}

// A wait: over when `done` holds (a plain delay has none), on its time-out, or when the
// test is stopped.
struct TPultTests::Until {
    TPultTests* t;
    std::function<bool()> done;
    std::uint64_t timeoutMs;

    bool await_ready() {
        if (t->StopNow()) {
            t->lastWait_ = Wait::Stopped;
            return true;
        }
        if (done && done()) {
            t->lastWait_ = Wait::Done;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> h) {
        t->waiting_ = h;
        t->waitDone_ = std::move(done);
        t->deadline_ = t->Now() + timeoutMs;
    }
    Wait await_resume() const { return t->lastWait_; }
};

TPultTests::TPultTests(Env env) : env_(std::move(env)), console_(*env_.console) {
    table_.assign(6 * 2048, 0);
}

TPultTests::~TPultTests() {
    testNumber_ = 0;
    waiting_ = {};
    root_ = TPultTask();
}

TPultTests::Until TPultTests::WaitFor(std::function<bool()> done, std::uint64_t timeoutMs) {
    return Until{this, std::move(done), timeoutMs};
}

TPultTests::Until TPultTests::Delay(std::uint64_t ms) {
    return Until{this, nullptr, ms};
}

bool TPultTests::StopNow() const {
    return stopRequested_.load() || (env_.stopFlag && env_.stopFlag());
}

void TPultTests::Log(const std::string& text) const {
    if (env_.log)
        env_.log(text);
}

std::string TPultTests::Channel(unsigned unit, unsigned line) const {
    return std::to_string(unit * 6 + line);
}

const char* TPultTests::PolarityWord(int plus) {
    return plus ? "\"плюс\"" : "\"минус\"";
}

std::vector<unsigned> TPultTests::Selected() const {
    std::vector<unsigned> lines;
    for (unsigned u = 0; u < 3; ++u) {
        if (!(env_.unitSelected && env_.unitSelected(u)))
            continue;
        const int count = std::min(env_.lineCount ? env_.lineCount(u) : 0, 6);
        for (int l = 0; l < count; ++l)
            lines.push_back(u * 6 + static_cast<unsigned>(l));
    }
    return lines;
}

bool TPultTests::Start(Job job) {
    if (Busy())
        return false;
    stopRequested_ = false;
    finished_ = false;
    job_ = job;
    root_ = Run(job);
    waiting_ = {};
    Tick();
    return true;
}

void TPultTests::Tick() {
    if (inTick_ || !root_.Get())
        return;
    inTick_ = true;
    std::coroutine_handle<> next = waiting_ ? waiting_ : root_.Get();
    if (waiting_) {
        if (StopNow())
            lastWait_ = Wait::Stopped;
        else if (waitDone_ && waitDone_())
            lastWait_ = Wait::Done;
        else if (Now() >= deadline_)
            lastWait_ = waitDone_ ? Wait::TimedOut : Wait::Done;
        else
            next = {}; // still waiting
    }
    if (next) {
        waiting_ = {};
        waitDone_ = nullptr;
        next.resume();
        if (root_.Done())
            root_ = TPultTask();
    }
    inTick_ = false;
}

void TPultTests::Abort() {
    if (!Busy())
        return;
    if (inTick_) {
        stopRequested_ = true;
        return;
    }
    testNumber_ = 0;
    waiting_ = {};
    waitDone_ = nullptr;
    root_ = TPultTask();
    console_.State().Tracking = true;
    console_.MakeSafe();
    result_ = 0;
    // A voltage set by hand ends without a verdict; a test or a calibration with its own.
    if (job_ == Job::Kalibr)
        Log("Калибровка не выполнена");
    else if (job_ != Job::SrcState && job_ != Job::Set4 && job_ != Job::Set90 &&
             job_ != Job::RestoreState)
        Log("Тест не прошел");
    finished_ = true;
}

void TPultTests::ClearCounters() {
    for (auto& unit : counters_)
        for (auto& c : unit)
            c = 0;
}

// ---- reading rules (receive thread) ----

void TPultTests::CheckTestReply(unsigned unit, unsigned line, std::uint32_t m) {
    if (unit >= 3 || line >= 6)
        return;
    const int test = testNumber_.load();
    bool good = false;
    switch (test) {
    case 1:
    case 3:
        good = m == 0;
        break;
    case 2:
    case 5:
        good = m != 0;
        break;
    case 4:
        good = m < 24;
        break;
    case 6:
        good = m >= 201 && m <= 799;
        break;
    case 7: {
        if (unit != calUnit_.load() || line != calLine_.load())
            return;
        if (calReset_.exchange(false)) {
            calSum_ = 0;
            calCount_ = 0;
        }
        const std::uint64_t word = calStep_.load();
        const auto generation = static_cast<std::uint32_t>(word >> 32);
        const auto target = static_cast<std::uint32_t>(word & 0xFFFFFFFFu);
        if (generation != rxGeneration_) {
            rxGeneration_ = generation;
            rxStable_ = 0;
        }
        TPultState& st = console_.State();
        calSum_ += m;
        if (++calCount_ >= 32) {
            const double average = calSum_ * 0.03125;
            const std::uint32_t dac = st.DacTracking.load();
            if (target > average) {
                if (dac >= 4095) {
                    dacLimit_ = true;
                } else {
                    st.DacTracking = dac + 1;
                    if (env_.setDac)
                        env_.setDac(dac + 1);
                }
            } else if (target < average && dac > 0) {
                st.DacTracking = dac - 1;
                if (env_.setDac)
                    env_.setDac(dac - 1);
            }
            calSum_ = 0;
            calCount_ = 0;
        }
        // The tolerance narrows from 3 at 10 V and below to 2 at 80 V and above.
        const double v = console_.MeasuredVolts();
        const double tolerance = v >= 80 ? 2.0 : v <= 10 ? 3.0 : 3.0 - (v - 10.0) / 70.0;
        if (std::fabs(static_cast<double>(m) - target) <= tolerance) {
            if (++rxStable_ >= 192) {
                rxStable_ = 0;
                calEstablished_ = generation;
            }
        } else {
            if (calEstablished_.load() == generation) {
                st.StabilityLost.fetch_add(1);
                calEstablished_ = 0;
            }
            rxStable_ = 0;
        }
        return;
    }
    default:
        return;
    }
    if (good)
        counters_[unit][line].fetch_add(1, std::memory_order_relaxed);
    else
        counters_[unit][line].store(0, std::memory_order_relaxed);
}

void TPultTests::CheckLevelReply(unsigned unit, unsigned line, double level) {
    if (unit >= 3 || line >= 6 || testNumber_.load() != 8)
        return;
    if (level >= levelMin_.load() && level <= levelMax_.load())
        counters_[unit][line].fetch_add(1, std::memory_order_relaxed);
    else
        counters_[unit][line].store(0, std::memory_order_relaxed);
}

// ---- the building blocks ----

TPultTask TPultTests::SetVoltageAndWait(float volts) {
    console_.SetVolts(volts);
    const Wait w = co_await WaitFor([this] { return console_.Established(); }, 3000);
    if (w == Wait::TimedOut) {
        Log("Ошибка установки напряжения");
        if (env_.setStop)
            env_.setStop();
    }
    co_return w == Wait::Done;
}

TPultTask TPultTests::WaitCounters(int test, std::uint64_t ms, std::uint32_t n,
                                   std::vector<unsigned> lines, Wait* outcome) {
    testNumber_ = 0;
    ClearCounters();
    testNumber_ = test;
    const Wait w = co_await WaitFor(
        [this, &lines, n] {
            for (unsigned c : lines)
                if (counters_[c / 6][c % 6].load() < n)
                    return false;
            return true;
        },
        ms);
    testNumber_ = 0;
    *outcome = w;
    co_return w == Wait::Done;
}

// ---- jobs ----

TPultTask TPultTests::Run(Job job) {
    bool ok = false;
    switch (job) {
    case Job::SrcState:
    case Job::Set4:
    case Job::Set90:
    case Job::RestoreState:
        ok = co_await Manual(job);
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
    result_ = ok ? 1 : 0;
    finished_ = true;
    co_return ok;
}

TPultTask TPultTests::Manual(Job job) {
    switch (job) {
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
    finished_ = false;
    result_ = 0;
    testNumber_ = 0;
    if (env_.prepareUnits)
        env_.prepareUnits();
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
        co_await Delay(0);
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

    testNumber_ = 0;
    if (adcJob)
        adcSettings();
    // A failed or stopped test leaves no voltage on the lines.
    if (!ok)
        console_.MakeSafe();
    if (env_.enableControls)
        env_.enableControls(true);
    Log(ok ? "Тест прошел" : "Тест не прошел");
    result_ = ok ? 1 : 0;
    finished_ = true;
    co_return ok;
}

TPultTask TPultTests::SrcStateTest() {
    const auto lines = Selected();
    console_.SetPolarity(true);
    console_.AllKeys(true);
    if (!co_await SetVoltageAndWait(0))
        co_return false;
    Wait w = Wait::Done;
    if (!co_await WaitCounters(1, 5000, 1024, lines, &w)) {
        if (w == Wait::TimedOut)
            for (unsigned c : lines)
                if (counters_[c / 6][c % 6] < 1024)
                    Log("Исходное значение АЦП не равно 0 - канал " + std::to_string(c));
        co_return false;
    }
    Log("Тест прошел");
    Log("Тест измерительной цепи");
    if (!co_await SetVoltageAndWait(60))
        co_return false;
    if (!co_await WaitCounters(2, 3000, 512, lines, &w)) {
        if (w == Wait::TimedOut)
            for (unsigned c : lines)
                if (counters_[c / 6][c % 6] < 512)
                    Log("Обрыв измерительной цепи - канал " + std::to_string(c));
        co_return false;
    }
    co_return true;
}

TPultTask TPultTests::LeakTest() {
    const auto lines = Selected();
    console_.AllKeys(false);
    Wait w = Wait::Done;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        for (unsigned c : lines) {
            for (unsigned k = 0; k < 2; ++k) {
                if (!co_await SetVoltageAndWait(220))
                    co_return false;
                console_.SetKey(k, c, true);
                if (!co_await WaitCounters(3, 120000, 256, std::vector<unsigned>(1, c), &w)) {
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
                    if (!co_await WaitCounters(4, 120000, 128, std::vector<unsigned>(1, b), &w)) {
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
            co_await Delay(100);
            console_.SetKey(0, a, false);
            console_.SetKey(1, a, false);
        }
    }
    co_return true;
}

TPultTask TPultTests::ThresholdTest() {
    const auto lines = Selected();
    console_.AllKeys(true);
    if (!co_await SetVoltageAndWait(4))
        co_return false;
    Wait w = Wait::Done;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        if (!co_await WaitCounters(5, 5000, 256, lines, &w)) {
            if (w == Wait::TimedOut)
                for (unsigned c : lines)
                    if (counters_[c / 6][c % 6] < 256)
                        Log("Нижний порог - канал " + std::to_string(c) + " полярность " +
                            PolarityWord(p));
            co_return false;
        }
    }
    Log("Тест прошел");
    Log("Тест верхнего порога измерения");
    if (!co_await SetVoltageAndWait(90))
        co_return false;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        if (!co_await WaitCounters(6, 5000, 256, lines, &w)) {
            if (w == Wait::TimedOut)
                for (unsigned c : lines)
                    if (counters_[c / 6][c % 6] < 256)
                        Log("Верхний порог - канал " + std::to_string(c) + " полярность " +
                            PolarityWord(p));
            co_return false;
        }
    }
    co_return true;
}

std::string TPultTests::TableName(int deviceType, unsigned unit, std::uint32_t serial, int lines) {
    const char* prefix = deviceType == 1 ? "Analog_" : unit == 0 ? "Host_" : "Addon_";
    char number[16];
    std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(serial));
    return prefix + std::string(number) + "_" + std::to_string(lines) + ".tbl";
}

std::string TPultTests::TableFile(std::uint32_t serial, int lines,
                                  const std::vector<std::uint8_t>& table) {
    std::string out;
    out.reserve(kTableSize);
    out.push_back(static_cast<char>(serial & 0xFF));
    out.push_back(static_cast<char>(lines & 0xFF));
    out.append(reinterpret_cast<const char*>(table.data()),
               std::min<std::size_t>(table.size(), 12288));
    out.resize(12290, '\0');
    std::uint32_t sum = 0;
    for (char c : out)
        sum += static_cast<std::uint8_t>(c);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((sum >> (8 * i)) & 0xFF));
    return out;
}

TPultTask TPultTests::Calibration(bool allTests) {
    finished_ = false;
    result_ = 0;
    testNumber_ = 0;
    if (env_.prepareUnits)
        env_.prepareUnits();
    if (env_.enableControls)
        env_.enableControls(false);
    const bool ok = co_await CalibrationBody(allTests);
    testNumber_ = 0;
    console_.State().Tracking = true;
    co_await SetVoltageAndWait(0);
    if (!ok)
        console_.MakeSafe();
    if (env_.enableControls)
        env_.enableControls(true);
    Log(ok ? "Калибровка выполнена" : "Калибровка не выполнена");
    result_ = ok ? 1 : 0;
    finished_ = true;
    co_return ok;
}

TPultTask TPultTests::CalibrationBody(bool allTests) {
    console_.AllKeys(false);
    std::fill(table_.begin(), table_.end(), 0);
    Log("Калибровка оптронов");
    TPultState& st = console_.State();
    for (unsigned u = 0; u < 3; ++u) {
        if (!(env_.unitSelected && env_.unitSelected(u)))
            continue;
        // Each unit's table starts clean: no slot carries what an earlier unit left.
        std::fill(table_.begin(), table_.end(), 0);
        const int lines = std::min(env_.lineCount ? env_.lineCount(u) : 0, 6);
        for (int li = 0; li < lines; ++li) {
            const auto l = static_cast<unsigned>(li);
            if (!allTests && !(env_.channelSelected && env_.channelSelected(l)))
                continue;
            const unsigned c = u * 6 + l;
            console_.SetKey(0, c, true);
            console_.SetKey(1, c, true);
            std::vector<float> volts(2048, 127.5f);
            volts[0] = volts[1024] = 0.0f;
            for (int p = 0; p < 2; ++p) {
                console_.SetPolarity(p == 1);
                st.Tracking = true;
                if (!co_await SetVoltageAndWait(0))
                    co_return false;
                st.Tracking = false;
                calUnit_ = u;
                calLine_ = l;
                calReset_ = true;
                dacLimit_ = false;
                unsigned step = 1;
                unsigned retries = 0;
                while (step < 1024) {
                    testNumber_ = 0;
                    const std::uint32_t generation = ++generation_;
                    calStep_ = std::uint64_t(generation) << 32 | step;
                    testNumber_ = 7;
                    const Wait w = co_await WaitFor(
                        [this, generation] {
                            return calEstablished_.load() == generation || dacLimit_.load();
                        },
                        5000);
                    if (w == Wait::Stopped) {
                        testNumber_ = 0;
                        co_return false;
                    }
                    if (w == Wait::TimedOut) {
                        Log("Ошибка уст. напряж. канал " + std::to_string(c) + " полярн. " +
                            PolarityWord(p) + " шаг " + std::to_string(step));
                        if (++retries > kStepRetries) {
                            testNumber_ = 0;
                            co_return false;
                        }
                        continue;
                    }
                    retries = 0;
                    if (dacLimit_.load())
                        break;
                    const float v2 =
                        static_cast<float>(std::floor(2.0 * console_.MeasuredVolts() + 0.5) * 0.5);
                    if (v2 > 127.5f)
                        break;
                    volts[static_cast<std::size_t>(p) * 1024 + step] = v2;
                    ++step;
                }
                testNumber_ = 0;
            }
            for (int p = 0; p < 2; ++p) {
                for (unsigned i = 0; i < 1024; ++i) {
                    const auto b = static_cast<std::uint8_t>(
                        volts[static_cast<std::size_t>(p) * 1024 + i] * 2.0f);
                    table_[l * 2048 + static_cast<unsigned>(p) * 1024 + i] = b;
                    if (i < 600 && b == 255) {
                        Log("Неверные данные в таблице калибровки");
                        Log("Канал " + std::to_string(c) + " полярн. " + PolarityWord(p) + " шаг " +
                            std::to_string(i));
                        co_return false;
                    }
                }
            }
            console_.SetKey(0, c, false);
            console_.SetKey(1, c, false);
        }
        if (allTests) {
            const std::uint32_t serial = env_.sogl ? env_.sogl->SoglSerial[u].load() : 0;
            const int type = env_.deviceType ? env_.deviceType() : 0;
            const std::string path =
                paths::join(env_.tableFolder, TableName(type, u, serial, lines));
            if (!paths::writeFileAtomic(path, TableFile(serial, lines, table_))) {
                Log("Ошибка при записи таблицы");
                co_return false;
            }
        }
    }
    co_return true;
}

TPultTask TPultTests::AllTech() {
    if (env_.deviceType && env_.deviceType() == 0 && env_.sogl) {
        const double plus5 = env_.sogl->SoglLevel[0][6].load() * 10.0 / 255.0;
        if (plus5 < 4.5 || plus5 >= 5.5) {
            Log("Напряжение +5В не в пределах");
            co_return false;
        }
        const double plus12 = env_.sogl->SoglLevel[0][7].load() / 17.75;
        if (plus12 < 10.8 || plus12 >= 13.2) {
            Log("Напряжение +12В не в пределах");
            co_return false;
        }
    }
    bool ok = co_await Framed(Job::TestSrcState);
    if (ok)
        ok = co_await Framed(Job::Porogi);
    if (ok && env_.boardKind && env_.boardKind() == 1)
        co_await Delay(1000);
    if (ok)
        ok = co_await Framed(Job::Utechki);
    if (ok)
        ok = co_await Calibration(true);
    co_return ok;
}

TPultTask TPultTests::ResultTest() {
    const auto lines = Selected();
    console_.AllKeys(true);
    if (!co_await SetVoltageAndWait(0))
        co_return false;
    Wait w = Wait::Done;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        for (unsigned u = 0; u < 3; ++u) {
            if (!(env_.unitSelected && env_.unitSelected(u)))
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
            levelMin_ = static_cast<float>(v - 0.1 * v);
            levelMax_ = static_cast<float>(v + 0.1 * v);
            if (!co_await WaitCounters(8, 5000, 128, lines, &w)) {
                if (w == Wait::TimedOut)
                    for (unsigned c : lines)
                        if (counters_[c / 6][c % 6] < 128)
                            Log("Канал " + std::to_string(c) + " полярность " + PolarityWord(p) +
                                " напряжение " + std::to_string(v));
                co_return false;
            }
        }
    }
    co_return true;
}

TPultTask TPultTests::PolarityTest() {
    const auto lines = Selected();
    console_.AllKeys(true);
    if (!co_await SetVoltageAndWait(15))
        co_return false;
    co_await Delay(1000);
    if (!co_await SetVoltageAndWait(30))
        co_return false;
    for (int p = 0; p < 2; ++p) {
        console_.SetPolarity(p == 1);
        std::uint32_t seen[18] = {};
        std::uint32_t found[18] = {};
        for (unsigned c : lines) {
            TPolarityCheck& check = env_.parser->Polarity(c / 6, c % 6);
            check.Result = 2;
            seen[c] = check.Finished.load();
        }
        // A line counts each check that ended with the console's polarity.
        const Wait w = co_await WaitFor(
            [&] {
                bool all = true;
                for (unsigned c : lines) {
                    TPolarityCheck& check = env_.parser->Polarity(c / 6, c % 6);
                    const std::uint32_t f = check.Finished.load();
                    if (f != seen[c] && check.Result.load() == static_cast<std::uint32_t>(p))
                        found[c] += f - seen[c];
                    seen[c] = f;
                    all = all && found[c] >= 3;
                }
                return all;
            },
            10000);
        if (w != Wait::Done) {
            if (w == Wait::TimedOut)
                for (unsigned c : lines)
                    if (found[c] < 3)
                        Log("Канал " + std::to_string(c) + " полярность " + PolarityWord(p));
            co_return false;
        }
    }
    co_return true;
}

TPultTask TPultTests::NoiseTest() {
    const auto lines = Selected();
    if (!co_await SetVoltageAndWait(0))
        co_return false;
    console_.SetPolarity(false);
    console_.AllKeys(true);
    co_await Delay(4000);
    console_.AllKeys(false);
    bool passed = false;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && env_.adcHighestGain)
            env_.adcHighestGain();
        if (co_await Delay(1000) == Wait::Stopped)
            co_return false;
        for (unsigned n = 0; n < 18; ++n) {
            TLevelStats& s = env_.parser->Level(n / 6, n % 6);
            s.Max = -32768;
            s.Min = 32767;
            s.Count = 0;
        }
        env_.parser->LevelStatsOn = true;
        const Wait w = co_await WaitFor(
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
            if (s.Max.load() < s.Min.load()) {
                Log("Ошибка в результатах тестирования");
                co_return false;
            }
            const int noise = s.Max.load() - s.Min.load();
            if (noise > (pass == 0 ? 32 : 320)) {
                Log("Канал " + std::to_string(c) + " шум " + std::to_string(noise));
                passed = false;
            }
        }
    }
    co_return passed;
}

TPultTask TPultTests::RequestTest() {
    const auto lines = Selected();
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
        co_await Delay(0);
        for (unsigned n = 0; n < 18; ++n) {
            TLevelStats& s = env_.parser->Level(n / 6, n % 6);
            s.Max = -32768;
            s.Min = 32767;
            s.Count = 0;
        }
        if (co_await Delay(2500) == Wait::Stopped) {
            if (env_.request)
                env_.request(c, false);
            co_return false;
        }
        env_.parser->LevelStatsOn = true;
        TLevelStats& ref = env_.parser->Level(r / 6, r % 6);
        const Wait w = co_await WaitFor([&ref] { return ref.Count.load() >= 16384; }, 5000);
        env_.parser->LevelStatsOn = false;
        if (env_.request)
            env_.request(c, false);
        co_await Delay(0);
        if (w != Wait::Done)
            co_return false;
        if (ref.Max.load() < 600) {
            Log("Канал " + std::to_string(c) + " порог " + std::to_string(ref.Max.load()));
            co_return false;
        }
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
    for (std::size_t i = 0; ok && i < 4; ++i) {
        const Job job = order[i];
        ok = co_await Framed(job);
    }
    co_return ok;
}

} // namespace zelan::boardtest
