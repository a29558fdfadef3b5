/*
 * Converts between written durations and signed 64-bit nanosecond counts. parseDuration reads an
 * optional sign and then number and unit pairs, turns each pair into nanoseconds with the factor
 * from unitNanos, and sums them as an unsigned magnitude; the sign is applied last. formatDuration
 * goes the other way and builds its text from right to left, starting with the unit. Malformed or
 * out-of-range input comes back as an error value that quotes the text, and no state is kept
 * between calls.
 */
#include "cli/duration.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "text/ascii.h"

namespace vk::cli {
namespace {

// One more than the largest int64_t, because the lowest int64_t has this magnitude. A positive
// total of exactly this size is turned down at the end of parseDuration.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

// The duration text in double quotes; bytes outside printable ASCII as \xNN.
std::string quoteDuration(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || b < 0x20) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The whole unit must match, including its case, so "MS" or "sec" gives nullopt.
std::optional<uint64_t> unitNanos(std::string_view unit) {
    static constexpr std::array<std::pair<std::string_view, uint64_t>, 8> kUnits{{
        {"ns", 1},
        {"us", 1'000},
        {"\u00b5s", 1'000},  // micro sign
        {"\u03bcs", 1'000},  // Greek mu
        {"ms", 1'000'000},
        {"s", 1'000'000'000},
        {"m", 60'000'000'000},
        {"h", 3'600'000'000'000},
    }};
    for (const auto& [name, nanos] : kUnits)
        if (name == unit) return nanos;
    return std::nullopt;
}

// Appends the digits of v/10^prec after the point, without trailing zeros
// (and without the point when nothing is left); returns v/10^prec.
uint64_t prependFraction(std::string& out, uint64_t v, int prec) {
    // With v = 1500 and prec = 3 the two zeros are skipped and the 5 is kept, so out changes from
    // "µs" to ".5µs" and 1 is returned for the caller to put in front.
    std::string digits;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
        uint64_t digit = v % 10;
        print = print || digit != 0;
        if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
        v /= 10;
    }
    if (print) out.insert(0, "." + digits);
    return v;
}

}  // namespace

Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
    const std::string_view orig = text;
    auto invalid = [&] { return std::unexpected(Error{"time: invalid duration " + quoteDuration(orig)}); };
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Zero is accepted without a unit, with or without a sign; "5" ends in the missing unit error.
    if (s == "0") return std::chrono::nanoseconds{0};
    if (s.empty()) return invalid();
    uint64_t total = 0;
    while (!s.empty()) {
        if (!(s[0] == '.' || text::isASCIIDigit(s[0]))) return invalid();
        // Whole part.
        uint64_t whole = 0;
        size_t i = 0;
        for (; i < s.size() && text::isASCIIDigit(s[i]); ++i) {
            // Tested before multiplying: with whole at most 2^63 / 10 the product plus a digit
            // still fits in uint64_t, so the exact limit can be checked afterwards.
            if (whole > kMaxMagnitude / 10) return invalid();
            whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
            if (whole > kMaxMagnitude) return invalid();
        }
        const bool hasWhole = i > 0;
        s.remove_prefix(i);
        // Fraction: digits past what 63 bits can hold only stop adding precision.
        uint64_t fraction = 0;
        double scale = 1;
        bool hasFraction = false;
        if (!s.empty() && s[0] == '.') {
            s.remove_prefix(1);
            bool overflow = false;
            size_t j = 0;
            for (; j < s.size() && text::isASCIIDigit(s[j]); ++j) {
                // Surplus digits are still consumed so that the unit is found behind them, but
                // fraction and scale both stay put and keep their ratio.
                if (overflow) continue;
                if (fraction > (kMaxMagnitude - 1) / 10) {
                    overflow = true;
                    continue;
                }
                uint64_t next = fraction * 10 + static_cast<uint64_t>(s[j] - '0');
                if (next > kMaxMagnitude) {
                    overflow = true;
                    continue;
                }
                fraction = next;
                scale *= 10;
            }
            hasFraction = j > 0;
            s.remove_prefix(j);
        }
        // Digits on one side of the point are enough: "1.s" and ".5s" pass, "." alone does not.
        if (!hasWhole && !hasFraction) return invalid();
        // Unit.
        size_t u = 0;
        while (u < s.size() && s[u] != '.' && !text::isASCIIDigit(s[u])) ++u;
        if (u == 0) return std::unexpected(Error{"time: missing unit in duration " + quoteDuration(orig)});
        std::string_view unitText = s.substr(0, u);
        s.remove_prefix(u);
        auto unit = unitNanos(unitText);
        if (!unit)
            return std::unexpected(
                Error{"time: unknown unit " + quoteDuration(unitText) + " in duration " + quoteDuration(orig)});
        if (whole > kMaxMagnitude / *unit) return invalid();
        whole *= *unit;
        if (fraction > 0) {
            // For "1.5h" whole is already 3.6e12 and this adds 5 * (3.6e12 / 10) = 1.8e12. The
            // cast drops anything below a nanosecond, so "0.5ns" gives 0.
            whole += static_cast<uint64_t>(static_cast<double>(fraction) * (static_cast<double>(*unit) / scale));
            if (whole > kMaxMagnitude) return invalid();
        }
        total += whole;
        if (total > kMaxMagnitude) return invalid();
    }
    // Negating the unsigned value lets a total of 2^63 become the lowest int64_t.
    if (negative) return std::chrono::nanoseconds{static_cast<int64_t>(0 - total)};
    if (total > kMaxMagnitude - 1) return invalid();
    return std::chrono::nanoseconds{static_cast<int64_t>(total)};
}

std::string formatDuration(std::chrono::nanoseconds d) {
    const int64_t count = d.count();
    const bool negative = count < 0;
    // Negated as unsigned, since the lowest int64_t has no positive counterpart and signed
    // negation would overflow.
    uint64_t u = negative ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    std::string out;
    if (u < 1'000'000'000) {
        // Below one second the smaller units print with a fraction: 1.2ms.
        int prec;
        if (u == 0) return "0s";
        if (u < 1'000) {
            prec = 0;
            out = "ns";
        } else if (u < 1'000'000) {
            prec = 3;
            out = "\u00b5s";
        } else {
            prec = 6;
            out = "ms";
        }
        u = prependFraction(out, u, prec);
        out.insert(0, std::to_string(u));
    } else {
        out = "s";
        // For 90 seconds the nine fraction digits are zeros and u becomes 90; the text then grows
        // from "s" to "30s" to "1m30s". Hours are the largest unit and are not reduced further.
        u = prependFraction(out, u, 9);
        out.insert(0, std::to_string(u % 60));
        u /= 60;
        if (u > 0) {
            out.insert(0, std::to_string(u % 60) + "m");
            u /= 60;
            if (u > 0) out.insert(0, std::to_string(u) + "h");
        }
    }
    if (negative) out.insert(0, "-");
    return out;
}

}  // namespace vk::cli
