/*
 * Turns timestamp text into an instant plus its offset and back again, using its own calendar
 * arithmetic on day numbers counted from 1970-01-01. Parsing consumes the text from left to right,
 * range-checks the fields, then subtracts the offset to get UTC seconds. Formatting adds the
 * offset back before splitting the seconds into date and time, so a value prints with the wall
 * clock it was read with. The zero time is a flag set while parsing, and printing tests it first.
 */
#include "format/timestamp.h"

#include <array>
#include <cstdio>

#include "format/go_format.h"
#include "text/text.h"

namespace vk::format {
namespace {

// Only quoted in error messages; the order of calls in run() is what defines the accepted form.
constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";
constexpr int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, so the leap day falls at the end and January and February
    // belong to the year before. For 2024-03-01, era is 5, yoe 24, doy 0 and doe 8766, giving 5 *
    // 146097 + 8766 - 719468 = 19783.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down: January
    // of year 0 becomes y = -1, era -1, yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month;
    int day;
};

// The inverse of daysFromCivil: 19783 gives era 5, doe 8766, yoe 24, doy 0, mp 0, and so
// 2024-03-01.
Civil civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term keeps the final day of an era,
    // doe 146096, in year 399 instead of 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

// The month must already be within 1 to 12, since it indexes the array; run() checks it before
// calling.
int daysIn(int64_t year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<size_t>(month - 1)];
}

// Walks the text against the RFC 3339 layout, reporting failures in the
// words of Go's time package.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text), rest_(text) {}

    // Each step takes its piece off the front of rest_. The first one to fail ends the || chain,
    // so rest_ and element_ still describe that failure when cannotParse() builds the message.
    Result<Timestamp> run() {
        int64_t year = 0;
        int month = 0, day = 0, hour = 0, minute = 0, second = 0;
        int32_t nanos = 0;
        // Month, hour, minute and second are checked for range as soon as they
        // are read, as Go does; the day only once the whole text is read.
        if (!digits(4, year, "2006") || !literal("-") || !number2(month, "01")) return cannotParse();
        if (month < 1 || month > 12) return outOfRange("month");
        if (!literal("-") || !number2(day, "02")) return cannotParse();
        if (!literalT() || !number2(hour, "15")) return cannotParse();
        if (hour > 23) return outOfRange("hour");
        if (!literal(":") || !number2(minute, "04")) return cannotParse();
        if (minute > 59) return outOfRange("minute");
        if (!literal(":") || !number2(second, "05")) return cannotParse();
        if (second > 59) return outOfRange("second");
        fraction(nanos);
        int32_t offset = 0;
        if (!zone(offset)) return cannotParse();
        if (!rest_.empty()) return fail("parsing time " + text::quote(text_) + ": extra text: " + text::quote(rest_));
        // Needs year and month together: 2023-02-29 fails here, 2024-02-29 passes.
        if (day < 1 || day > daysIn(year, month)) return outOfRange("day");

        Timestamp t;
        const int64_t local = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
        // 02:00 at +02:00 is 00:00 UTC, so an offset east of UTC is subtracted.
        t.unixSeconds = local - offset;
        t.nanos = nanos;
        t.offsetSeconds = offset;
        t.utc = offset == 0;
        // Compared as an instant, so 0001-01-01T01:00:00+01:00 counts as zero too.
        t.zero = t.unixSeconds == kZeroUnixSeconds && nanos == 0;
        return t;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool digits(size_t n, int64_t& value, std::string_view element) {
        value = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i >= rest_.size() || !isDigit(rest_[i])) return failAt(element);
            value = value * 10 + (rest_[i] - '0');
        }
        // Digits are removed only once all n are found, so an error quotes the element from its
        // start: a month written "1-05" is shown whole.
        rest_.remove_prefix(n);
        return true;
    }
    bool number2(int& value, std::string_view element) {
        int64_t v = 0;
        if (!digits(2, v, element)) return false;
        value = static_cast<int>(v);
        return true;
    }
    bool literal(std::string_view text) {
        if (!rest_.starts_with(text)) return failAt(text);
        rest_.remove_prefix(text.size());
        return true;
    }
    bool literalT() {
        if (rest_.empty() || rest_[0] != 'T') return failAt("T");
        rest_.remove_prefix(1);
        return true;
    }
    // An optional fraction of any length; digits past the ninth are dropped.
    void fraction(int32_t& nanos) {
        // A point without a digit after it is left in place, and zone() then fails on it.
        if (rest_.size() < 2 || rest_[0] != '.' || !isDigit(rest_[1])) return;
        size_t n = 1;
        int32_t value = 0;
        int used = 0;
        while (n < rest_.size() && isDigit(rest_[n])) {
            if (used < 9) {
                value = value * 10 + (rest_[n] - '0');
                ++used;
            }
            ++n;
        }
        // Scales a short fraction to nanoseconds: ".5" reads as 5 with one digit used, then grows
        // to 500000000.
        for (; used < 9; ++used) value *= 10;
        nanos = value;
        rest_.remove_prefix(n);
    }
    bool zone(int32_t& offset) {
        if (!rest_.empty() && rest_[0] == 'Z') {
            rest_.remove_prefix(1);
            offset = 0;
            return true;
        }
        if (rest_.size() < 6 || rest_[3] != ':') return failAt("Z07:00");
        // Six bytes shaped like an offset are taken before their sign and
        // digits are checked, so a fault there shows the text after them.
        if ((rest_[0] != '+' && rest_[0] != '-') || !isDigit(rest_[1]) || !isDigit(rest_[2]) || !isDigit(rest_[4]) ||
            !isDigit(rest_[5])) {
            rest_.remove_prefix(6);
            return failAt("Z07:00");
        }
        const int hours = (rest_[1] - '0') * 10 + (rest_[2] - '0');
        const int minutes = (rest_[4] - '0') * 10 + (rest_[5] - '0');
        if (hours > 23 || minutes > 59) {
            // A non-empty zoneRange_ makes cannotParse() report the range instead of the layout
            // mismatch.
            zoneRange_ = hours > 23 ? "hour" : "minute";
            return failAt("Z07:00");
        }
        offset = (rest_[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        rest_.remove_prefix(6);
        return true;
    }
    bool failAt(std::string_view element) {
        // Keeps a view, not a copy; the callers pass string literals, which outlive the parser.
        element_ = element;
        return false;
    }
    std::unexpected<Error> cannotParse() const {
        if (!zoneRange_.empty())
            return fail("parsing time " + text::quote(text_) + ": timezone " + zoneRange_ + " out of range");
        return fail("parsing time " + text::quote(text_) + " as " + text::quote(kLayout) + ": cannot parse " + text::quote(rest_) +
                    " as " + text::quote(element_));
    }
    std::unexpected<Error> outOfRange(std::string_view what) const {
        return fail("parsing time " + text::quote(text_) + ": " + std::string(what) + " out of range");
    }

    std::string_view text_;
    std::string_view rest_;
    std::string_view element_;
    std::string zoneRange_;
};

// value in decimal, zero-padded to width ("%0*lld").
void appendDigits(std::string& out, int64_t value, int width) {
    char buf[24];
    // The width counts the minus sign here: -5 at width 4 gives "-005".
    if (value < 0) {
        std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
        out.append(buf);
        return;
    }
    // Every timestamp prints a dozen fields: these are written by hand.
    char* end = buf + sizeof buf;
    char* p = end;
    auto v = static_cast<uint64_t>(value);
    // Fills the buffer from its end, lowest digit first. The body runs at least once, so 0 still
    // yields a digit.
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (end - p < width) *--p = '0';
    out.append(p, end);
}

std::string format(const Timestamp& t, bool withFraction) {
    if (t.zero) return "0001-01-01T00:00:00Z";
    const int64_t local = t.unixSeconds + t.offsetSeconds;
    int64_t days = local / 86400;
    int64_t secs = local % 86400;
    // Division truncates toward zero, so times before 1970 need a borrow: local -1 gives day 0 and
    // -1 seconds, corrected to day -1 and 86399, which is 1969-12-31T23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    const Civil c = civilFromDays(days);
    std::string out;
    out.reserve(36);
    appendDigits(out, c.year, 4);
    out.push_back('-');
    appendDigits(out, c.month, 2);
    out.push_back('-');
    appendDigits(out, c.day, 2);
    out.push_back('T');
    appendDigits(out, secs / 3600, 2);
    out.push_back(':');
    appendDigits(out, secs / 60 % 60, 2);
    out.push_back(':');
    appendDigits(out, secs % 60, 2);
    if (withFraction && t.nanos != 0) {
        std::string digits;
        // Padding to nine digits first keeps the leading zeros: 5000000 becomes "005000000", then
        // ".005" once trailing zeros go. A non-zero value guarantees that the stripping stops.
        appendDigits(digits, t.nanos, 9);
        while (digits.back() == '0') digits.pop_back();
        out.push_back('.');
        out.append(digits);
    }
    if (t.offsetSeconds == 0) {
        out.push_back('Z');
    } else {
        // The sign is written separately, so hours and minutes are taken from the magnitude:
        // -19800 gives 5 and 30, printed as "-05:30".
        const int32_t magnitude = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
        out.push_back(t.offsetSeconds < 0 ? '-' : '+');
        appendDigits(out, magnitude / 3600, 2);
        out.push_back(':');
        appendDigits(out, magnitude / 60 % 60, 2);
    }
    return out;
}

}  // namespace

Result<Timestamp> parseRFC3339(std::string_view text) { return Parser(text).run(); }

std::string formatRFC3339Nano(const Timestamp& t) { return format(t, true); }

std::string formatRFC3339(const Timestamp& t) { return format(t, false); }

std::string formatRFC3339OrEmpty(const Timestamp& t) { return t.isZero() ? std::string() : formatRFC3339(t); }

}  // namespace vk::format
