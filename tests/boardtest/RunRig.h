#pragma once
// A run of the board under test on simulated boards: the drivers, events, transport,
// skin and search a TBoardRun needs, a log the tests can read, and the environment
// with these filled in. Shared by the run and console tests.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestDir.h"
#include "device/Event.h"
#include "device/JdxDriver.h"
#include "network/UdpTransport.h"
#include "run/BoardRun.h"
#include "run/DeviceSearch.h"
#include "sim/SimLocalBoard.h"
#include "texts/Skin.h"

namespace zelan::boardtest {

class RunRig {
public:
    RunRig() {
        dir.write("sdata.skn", std::string(CSkin::kTrailerSize, '\0'));
        skin = std::make_unique<CSkin>(dir.path.string());
        search = std::make_unique<TDeviceSearch>(board, udp, *skin,
                                                 [this](const std::string& s) { Log(s); });
        rx.Create();
        tx.Create();
        pultRx.Create();
    }
    ~RunRig() {
        run.reset();
        udp.Close();
    }
    void Log(const std::string& s) {
        std::lock_guard lock(logMutex);
        log.push_back(s);
    }
    bool Logged(const std::string& line) {
        std::lock_guard lock(logMutex);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::string LastLine() {
        std::lock_guard lock(logMutex);
        return log.empty() ? std::string() : log.back();
    }
    // The rig's pieces, the log, wave files, no pause; the caller sets the rest.
    TBoardRun::Env BaseEnv() {
        TBoardRun::Env e;
        e.search = search.get();
        e.udp = &udp;
        e.board = &board;
        e.pult = &pult;
        e.rxEvent = rx.Handle();
        e.txEvent = tx.Handle();
        e.pultRxEvent = pultRx.Handle();
        e.folder = dir.path.string();
        e.log = [this](const std::string& s) { Log(s); };
        e.channelFormat = [] { return 1; };
        e.pause = [](unsigned) {};
        return e;
    }

    TestDir dir;
    SimLocalBus bus;
    CJdx32Driver board, pult;
    CEvent rx, tx, pultRx;
    TUdpTransport udp;
    std::unique_ptr<CSkin> skin;
    std::unique_ptr<TDeviceSearch> search;
    std::unique_ptr<TBoardRun> run;
    std::mutex logMutex;
    std::vector<std::string> log;
};

} // namespace zelan::boardtest
