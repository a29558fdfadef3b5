// Times as the simulator writes them into answers: RFC 3339 in UTC.
#pragma once

#include <chrono>
#include <string>

namespace sim {

// With milliseconds: 2026-03-01T10:00:00.250Z.
std::string rfc3339Millis(std::chrono::system_clock::time_point t);
// The current time to the second: 2026-03-01T10:00:00Z.
std::string nowRFC3339();

}  // namespace sim
