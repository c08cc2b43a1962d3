#pragma once
// Simulated network boards on 127.0.0.N sharing one configuration port. The port is
// chosen by the system for the first board; when another address already has it in
// use, the whole group moves to a fresh port.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/SimNetBoard.h"

struct SimGroup {
    std::vector<std::unique_ptr<zelan::boardtest::SimNetBoard>> sims;
    std::uint16_t port = 0;

    zelan::boardtest::SimNetBoard& Add(const zelan::boardtest::SimNetBoardConfig& c) {
        sims.push_back(std::make_unique<zelan::boardtest::SimNetBoard>(c));
        if (sims.back()->Start(port)) {
            port = sims.back()->ConfPort();
            return *sims.back();
        }
        for (int attempt = 0; attempt < 20; ++attempt) {
            for (auto& s : sims)
                s->Stop();
            port = 0;
            bool ok = true;
            for (auto& s : sims) {
                ok = ok && s->Start(port);
                if (ok)
                    port = s->ConfPort();
            }
            if (ok)
                return *sims.back();
        }
        ADD_FAILURE() << "no common configuration port for " << c.address;
        return *sims.back();
    }
};
