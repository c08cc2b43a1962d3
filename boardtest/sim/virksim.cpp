// virksim: simulated network boards on loopback addresses, to be found and streamed
// from by virktest (its broadcast address set to one of them or to a fixed list).
#include <arpa/inet.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SimNetBoard.h"

using namespace zelan::boardtest;

namespace {

// Only the signal handlers set this, and the main loop polls it. Being volatile sig_atomic_t, a
// write from a handler is seen by the loop.
volatile std::sig_atomic_t stop = 0;

// Printed for a missing option value or an unknown option; the program then ends with status 2.
void Usage() {
    std::fprintf(stderr,
                 "usage: virksim [--port N] [--boards N] [--first 127.0.0.2] [--channels N]\n"
                 "               [--hw 200] [--fw 110] [--rate packets/s] [--drop-every N]\n"
                 "               [--reorder] [--duplicate-every N] [--loss percent]\n"
                 "               [--reply-loss percent] [--reply-delay ms] [--protection 0|1|2]\n"
                 "               [--config-password P] [--start-password P]\n");
}

} // namespace

int main(int argc, char** argv) {
    SimNetBoardConfig base;
    base.confPort = 47000;
    SimNetFaults faults;
    int boards = 1;
    std::string first = "127.0.0.2";
    // Options are read in order, so a repeated option overrides the earlier one. Values go through
    // atoi, so non-numeric text becomes 0. The casts cut values too large for the field, so --port
    // 70000 becomes 4464.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // next takes the following argument as the option's value and moves i past it. An option
        // at the end with no value prints the usage and exits.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // Reads the value as unsigned, so a negative text wraps to a large count; -1 becomes
        // 4294967295.
        auto number = [&] { return static_cast<unsigned>(std::atoi(next())); };
        if (a == "--port")
            base.confPort = static_cast<std::uint16_t>(std::atoi(next()));
        else if (a == "--boards")
            boards = std::atoi(next());
        else if (a == "--first")
            first = next();
        else if (a == "--channels")
            base.channels = static_cast<std::uint8_t>(std::atoi(next()));
        else if (a == "--hw")
            base.hwVersion = static_cast<std::uint16_t>(std::atoi(next()));
        else if (a == "--fw")
            base.fwVersion = static_cast<std::uint16_t>(std::atoi(next()));
        else if (a == "--rate")
            base.packetsPerSecond = number();
        else if (a == "--drop-every")
            faults.dropEvery = number();
        else if (a == "--duplicate-every")
            faults.duplicateEvery = number();
        else if (a == "--reorder")
            faults.reorder = true;
        else if (a == "--loss")
            faults.packetLossPercent = number();
        else if (a == "--reply-loss")
            faults.replyLossPercent = number();
        else if (a == "--reply-delay")
            faults.replyDelayMs = number();
        else if (a == "--protection")
            base.protection = static_cast<std::uint8_t>(std::atoi(next()));
        else if (a == "--config-password")
            base.configPassword = next();
        else if (a == "--start-password")
            base.startPassword = next();
        else {
            Usage();
            return 2;
        }
    }
    const std::uint32_t firstHost = ntohl(udp::ParseAddr(first));
    std::vector<std::unique_ptr<SimNetBoard>> sims;
    for (int n = 0; n < boards; ++n) {
        SimNetBoardConfig c = base;
        c.address = udp::AddrText(htonl(firstHost + static_cast<std::uint32_t>(n)));
        c.serial = base.serial + static_cast<std::uint32_t>(n);
        c.description = "Sim board " + std::to_string(n + 1);
        auto sim = std::make_unique<SimNetBoard>(c);
        // Boards start one at a time. The first one that cannot listen ends the program with
        // status 1, and the boards already in sims are destroyed on return.
        if (!sim->Start()) {
            std::fprintf(stderr,
                         "virksim: cannot listen on %s:%u (loopback 127.0.0.2 and up only)\n",
                         c.address.c_str(), unsigned(c.confPort));
            return 1;
        }
        // Every board gets the same fault settings.
        sim->SetFaults(faults);
        std::printf("virksim: board on %s, configuration port %u\n", c.address.c_str(),
                    unsigned(sim->ConfPort()));
        sims.push_back(std::move(sim));
    }
    // Flushed so that a reader on a pipe sees the board lines before the program starts waiting.
    std::fflush(stdout);
    // Lambdas without captures convert to plain function pointers. SIGINT or SIGTERM ends the
    // wait, and returning from main destroys the boards.
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    // The main thread only waits here, and notices stop at most about 100 ms after a signal.
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
