#pragma once
// The console tests on simulated boards: a run of the board under test with the
// console open, the console's physics model on its own fast clock, the jobs ticked as
// the window's timer would. Shared by the tests and the benchmarks.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "RunRig.h"
#include "console/PultConsole.h"
#include "console/PultTests.h"
#include "sim/SimPult.h"

namespace zelan::boardtest {

using namespace std::chrono_literals;

class PultRig : public RunRig {
public:
    ~PultRig() {
        if (run && run->Active())
            run->StopNow();
        if (model)
            model->Stop();
        tests.reset();
        run.reset();
        model.reset();
        udp.Close();
    }
    // A board with `units` units of six lines, the console, the model and a started run.
    bool Start(unsigned units, const SimPultFaults& faults = {}, unsigned scale = 200) {
        AddConsole(units, faults);
        search->SearchDevices(0);
        search->DeviceNumberChange(0);
        if (!search->ConsoleFound())
            return false;

        TBoardRun::Env e = BaseEnv();
        e.deviceType = [] { return 0; };
        e.channelsOn = [] { return false; };
        e.dumpOn = [] { return false; };
        // units 0: one unit of a single line.
        e.startUnits = [this, units] {
            for (unsigned u = 0; u < std::max(units, 1u); ++u) {
                board.EnableGroup(2 * u + 1, true);
                run->Sogl.SoglStarted[u] = true;
                run->Protocol.SendSoglCommand(u, 0, 0, kSoglAskNumber);
                for (unsigned l = 0; l < 6; ++l)
                    run->Protocol.SendSoglCommand(u, l, 2, kSoglDataModeCode);
            }
            run->Sogl.SoglDataMode = 2;
        };
        WireConsole(e);
        run = std::make_unique<TBoardRun>(e);
        MakeConsoleJobs(scale);
        if (!run->Start() || !run->ConsoleOpen.load())
            return false;
        // The units answer before a test starts.
        return Until([&] { return run->Sogl.SoglSerial[0].load() == 5; }, 2000);
    }

    // The console on the local bus with its model and the local board whose `units`
    // units of six lines it is wired to (the board under test, or lines beside a
    // network board under test; a network search lists only the console of them).
    void AddConsole(unsigned units, const SimPultFaults& faults = {}) {
        const std::uint32_t channels = units >= 2 ? 0x66 : units == 1 ? 0x06 : 0x01;
        boardSim = bus.Add(kVirk18LDevice, 0, 0x200000u | channels);
        consoleSim = bus.Add(kVirk18LDevice, 1, 0x101000u);
        boardSim->ConfigureUnit(0, [](SimSoglUnit& u) { u.SetSerial(5); });
        model = std::make_unique<SimPult>(consoleSim, boardSim);
        model->SetFaults(faults);
    }
    // The run tells the console's jobs of the console's opening and of the run's end,
    // as the console window does.
    void WireConsole(TBoardRun::Env& e) {
        e.consoleReady = [this] { tests->ConsoleOpened(); };
        e.consoleClosing = [this] { tests->Abort(); };
    }
    // The console and its jobs over the run just made; the model's clock starts.
    void MakeConsoleJobs(unsigned scale) {
        console = std::make_unique<TPultConsole>(run->Pult, run->Protocol);

        TPultTests::Env t;
        t.console = console.get();
        t.sogl = &run->Sogl;
        t.protocol = &run->Protocol;
        t.parser = &run->Parser;
        t.nowMs = [this] { return model->NowMs(); };
        t.log = [this](const std::string& s) { Log(s); };
        t.stopFlag = [this] { return run->EndFlag.load(); };
        t.setStop = [this] { run->EndFlag = true; };
        t.setDac = [this](std::uint32_t v) { return pult.SetDac(v); };
        t.checkPolar = [this](bool on) { checkPolar = on; };
        t.request = [this](unsigned n, bool on) {
            run->Protocol.SendSoglCommand(n / 6, n % 6, on ? 1 : 0, kSoglDialDigit);
        };
        t.unitSelected = [this](unsigned u) { return (selectedUnits >> u) & 1; };
        t.channelSelected = [this](unsigned l) { return (selectedChannels >> l) & 1; };
        t.lineCount = [this](unsigned u) { return run->Device().channels[u]; };
        t.unitPresent = [this](unsigned u) { return run->Sogl.SoglStarted[u].load(); };
        t.deviceType = [] { return 0; };
        t.boardKind = [] { return 0; };
        t.tableFolder = dir.path.string();
        t.settingsPath = dir.file("virktest.ini");
        tests = std::make_unique<TPultTests>(t);
        run->SetPultChecks(&tests->Readings());

        // The model waits for the job as it waits for the stream's readers: a job held up
        // by the machine's load meets the same clock as one that is not.
        model->SetLead(kModelLeadMs);
        model->Start(scale);
    }

    // Ticks the run, the polarity timer (every 100 ms of the model's clock) and the job.
    template <typename Done> bool Until(Done done, std::uint64_t simMs) {
        const std::uint64_t end = model->NowMs() + simMs;
        const auto realEnd = std::chrono::steady_clock::now() + 240s;
        std::uint64_t nextPolar = model->NowMs() + 100;
        while (!done()) {
            if (model->NowMs() > end || std::chrono::steady_clock::now() > realEnd)
                return done();
            if (run->Active())
                run->Tick();
            tests->Tick();
            model->JobTicked();
            if (model->NowMs() >= nextPolar) {
                run->CheckPolarTick(checkPolar);
                nextPolar = model->NowMs() + 100;
            }
            std::this_thread::sleep_for(200us);
        }
        return true;
    }
    bool RunJob(TPultTests::Job job, std::uint64_t simMs) {
        if (!tests->Start(job))
            return false;
        return Until([&] { return !tests->Busy(); }, simMs);
    }
    // What the captured command stream of the console told it since command `from`: the
    // DAC values and the register values written, in order.
    struct Told {
        std::vector<std::uint32_t> dac;
        std::vector<std::uint32_t> reg[5];
    };
    Told ToldSince(std::size_t from = 0) const {
        Told t;
        const auto commands = consoleSim->Commands();
        for (std::size_t i = from; i < commands.size(); ++i) {
            const auto [cmd, data] = commands[i];
            if (cmd != (kMailboxMark | kCmdSogl0))
                continue;
            if ((data & 0xF000) == 0x2000)
                t.dac.push_back(4095 - (data & 0x0FFF));
            else if ((data & 0xF000) == 0x3000 && ((data >> 8) & 0x0F) < 5)
                t.reg[(data >> 8) & 0x0F].push_back(data & 0xFF);
        }
        return t;
    }
    // A DAC value of (nearly) 0 V; a register value with every key of its lines off.
    static bool NoVolts(std::uint32_t dac) { return dac <= 158; } // under 0.5 V
    static bool NoKeys(unsigned address, std::uint32_t value) {
        const std::uint32_t keys = address < 4 ? 0xFF : 0x0F;
        return (value & keys) == keys;
    }
    // The last values the stream gave the console leave it at 0 V with every key off.
    bool ToldSafe() const {
        const Told t = ToldSince();
        if (t.dac.empty() || !NoVolts(t.dac.back()))
            return false;
        for (unsigned a = 0; a < 5; ++a)
            if (t.reg[a].empty() || !NoKeys(a, t.reg[a].back()))
                return false;
        return true;
    }
    // No value in the stream since command `from` puts a voltage or a key on.
    bool NothingEnergisedSince(std::size_t from) const {
        const Told t = ToldSince(from);
        if (!std::all_of(t.dac.begin(), t.dac.end(), NoVolts))
            return false;
        for (unsigned a = 0; a < 5; ++a)
            for (std::uint32_t v : t.reg[a])
                if (!NoKeys(a, v))
                    return false;
        return true;
    }
    // The console object (what the window shows): 0 V and every key off.
    bool ShownSafe() const {
        for (unsigned n = 0; n < TPultConsole::kLines; ++n)
            if (console->Key(0, n) || console->Key(1, n))
                return false;
        return console->Position() == 0;
    }
    // Starts the run again on the same boards; true once the units answer.
    bool Restart() {
        run->Sogl.SoglSerial[0] = 0;
        if (!run->Start() || !run->ConsoleOpen.load())
            return false;
        return Until([&] { return run->Sogl.SoglSerial[0].load() == 5; }, 2000);
    }

    // The model's console after a while: no voltage and no key on.
    bool ConsoleSafe() {
        Until([] { return false; }, 100);
        return model->Dac() <= 150 && model->SourceVolts() < 0.5 && model->AllKeysOff();
    }

    // How far the model's clock may run ahead of the job's last tick: the window's timer
    // ticks the job every 2 ms, 40 ms of the model's clock at the fastest scale it is run.
    static constexpr std::uint64_t kModelLeadMs = 50;
    std::shared_ptr<SimLocalBoard> boardSim, consoleSim;
    std::unique_ptr<SimPult> model;
    std::unique_ptr<TPultConsole> console;
    std::unique_ptr<TPultTests> tests;
    unsigned selectedUnits = 1;
    unsigned selectedChannels = 0x3F;
    bool checkPolar = false;
};

} // namespace zelan::boardtest
