// The base of tests that talk to the simulator: one simulator per test
// program, put back to its seed before every test, and a fresh user.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

class SimulatorTest : public ::testing::Test {
protected:
    SimulatorTest();
    // Fails the test when an answer it queued was never asked for.
    void TearDown() override;

    // The command against the simulator.
    RunResult run(const std::vector<std::string>& words) { return cli.run(sim, words); }

    Simulator& sim;
    Cli cli;
};

}  // namespace e2e
