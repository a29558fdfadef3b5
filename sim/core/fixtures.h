// Seed data compiled into the simulator from sim/fixtures/*.json, so the
// built program needs no data files next to it.
#pragma once

#include <string_view>

#include "reply.h"

namespace sim {

// The parsed fixture with that file name ("runs.json"). Throws when there is
// no such fixture or it is not valid JSON.
Json loadFixture(std::string_view name);

}  // namespace sim
