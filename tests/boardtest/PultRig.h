#pragma once
// The console tests on simulated boards: a run of the board under test with the
// console open, the console's physics model on its own fast clock, the jobs ticked as
// the window's timer would. Shared by the tests and the benchmarks.
#include <algorithm>
#include <chrono>
#include <thread>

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
        const std::uint32_t channels = units >= 2 ? 0x66 : units == 1 ? 0x06 : 0x01;
        boardSim = bus.Add(kVirk18LDevice, 0, 0x200000u | channels);
        consoleSim = bus.Add(kVirk18LDevice, 1, 0x101000u);
        boardSim->ConfigureUnit(0, [](SimSoglUnit& u) { u.SetSerial(5); });
        model = std::make_unique<SimPult>(consoleSim, boardSim);
        model->SetFaults(faults);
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
        e.consoleReady = [this] { run->Pult.Tracking = true; };
        e.consoleClosing = [this] {
            if (tests)
                tests->Abort();
        };
        run = std::make_unique<TBoardRun>(e);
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

        model->Start(scale);
        if (!run->Start() || !run->ConsoleOpen.load())
            return false;
        // The units answer before a test starts.
        return Until([&] { return run->Sogl.SoglSerial[0].load() == 5; }, 2000);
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
    // The model's console after a while: no voltage and no key on.
    bool ConsoleSafe() {
        Until([] { return false; }, 100);
        return model->Dac() <= 150 && model->SourceVolts() < 0.5 && model->AllKeysOff();
    }

    std::shared_ptr<SimLocalBoard> boardSim, consoleSim;
    std::unique_ptr<SimPult> model;
    std::unique_ptr<TPultConsole> console;
    std::unique_ptr<TPultTests> tests;
    unsigned selectedUnits = 1;
    unsigned selectedChannels = 0x3F;
    bool checkPolar = false;
};

} // namespace zelan::boardtest
