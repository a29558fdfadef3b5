// RFC 3339 timestamps that keep the offset they were received in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vk::format {

struct Timestamp {
    // Seconds since the Unix epoch (UTC) and nanoseconds within the second.
    int64_t unixSeconds = 0;
    int32_t nanos = 0;
    int32_t offsetSeconds = 0;  // east of UTC
    bool utc = true;            // written with "Z" rather than "+00:00"
    bool zero = true;           // the zero time, 0001-01-01T00:00:00Z

    bool isZero() const { return zero; }
    // Orders by instant.
    friend bool operator<(const Timestamp& a, const Timestamp& b) {
        return a.unixSeconds != b.unixSeconds ? a.unixSeconds < b.unixSeconds : a.nanos < b.nanos;
    }
};

// Parses an RFC 3339 text (fraction optional, "Z" or an offset).
Result<Timestamp> parseRFC3339(std::string_view text);

// RFC 3339 with as many fraction digits as needed; the zero time prints as
// 0001-01-01T00:00:00Z.
std::string formatRFC3339Nano(const Timestamp& t);
// RFC 3339 to whole seconds.
std::string formatRFC3339(const Timestamp& t);
// The same, or "" for the zero time: how tables and detail views show a time
// that may be missing.
std::string formatRFC3339OrEmpty(const Timestamp& t);

}  // namespace vk::format
