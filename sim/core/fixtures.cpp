/*
 * Scans the embedded fixtures in order and parses the first whose name matches exactly, afresh on
 * every call, so each caller gets its own Json to change freely.
 */
#include "fixtures.h"

#include <stdexcept>
#include <string>

#include "embedded_fixtures.h"

namespace sim {

Json loadFixture(std::string_view name) {
    for (const auto& fixture : embeddedFixtures()) {
        if (fixture.name != name) continue;
        try {
            return Json::parse(fixture.text);
        } catch (const Json::exception& e) {
            throw std::runtime_error("fixture " + std::string(name) + " is not valid JSON: " + e.what());
        }
    }
    throw std::runtime_error("no fixture named " + std::string(name));
}

}  // namespace sim
