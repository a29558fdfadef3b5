/*
 * Turns points in time into UTC text, with both formatters splitting the seconds through one
 * helper built on the reentrant gmtime_r, so handler threads can call them at once.
 */
#include "clock.h"

#include <cstdio>
#include <ctime>

namespace sim {

namespace {

// Date and time of day of whole seconds since the epoch, in UTC.
std::tm utcFields(std::time_t secs) {
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return tm;
}

}  // namespace

std::string rfc3339Millis(std::chrono::system_clock::time_point t) {
    // At 1,500 ms after the epoch the division gives second 1 and the remainder prints as .500.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::tm tm = utcFields(static_cast<std::time_t>(ms / 1000));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

std::string nowRFC3339() {
    const std::tm tm = utcFields(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace sim
