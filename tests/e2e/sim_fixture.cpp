#include "sim_fixture.h"

#include <memory>

namespace e2e {

namespace {

// The program's simulator, started on first use and reset for each test.
// One that stopped answering is replaced, so one broken test does not break
// the ones after it.
Simulator& freshSimulator() {
    static std::unique_ptr<Simulator> shared;
    if (shared && shared->reset()) return *shared;
    shared.reset();
    shared = std::make_unique<Simulator>();
    return *shared;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "\n  " + line;
    return out;
}

}  // namespace

SimulatorTest::SimulatorTest() : sim(freshSimulator()) {}

void SimulatorTest::TearDown() {
    const auto unused = sim.pendingAnswers();
    if (!unused.empty()) ADD_FAILURE() << "scripted answers that no request took:" << joined(unused);
}

}  // namespace e2e
