#include <gtest/gtest.h>

#include "format/timestamp.h"

namespace vk::format {
namespace {

TEST(FormatTimestamp, ParsesAndFormatsInReceivedOffset) {
    struct Case {
        const char* in;
        int64_t unixSeconds;
        int32_t nanos;
        const char* whole;
        const char* nano;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
        {"2024-02-29T23:59:59Z", 1709251199, 0, "2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
        {"2024-03-01T10:00:00.5+02:00", 1709280000, 500000000, "2024-03-01T10:00:00+02:00",
         "2024-03-01T10:00:00.5+02:00"},
        {"2024-03-01T10:00:00.123456789-05:30", 1709307000, 123456789, "2024-03-01T10:00:00-05:30",
         "2024-03-01T10:00:00.123456789-05:30"},
        {"2024-03-01T10:00:00.1234567891234Z", 1709287200, 123456789, "2024-03-01T10:00:00Z",
         "2024-03-01T10:00:00.123456789Z"},
        {"2024-03-01T10:00:00.000Z", 1709287200, 0, "2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z"},
        {"2024-03-01T10:00:00+00:00", 1709287200, 0, "2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z"},
        {"1969-12-31T23:59:59.25Z", -1, 250000000, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.25Z"},
        {"1900-03-01T00:00:00Z", -2203891200, 0, "1900-03-01T00:00:00Z", "1900-03-01T00:00:00Z"},
        {"0001-01-01T00:00:00Z", -62135596800, 0, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59Z", 253402300799, 0, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"2000-01-01T00:30:00+01:00", 946683000, 0, "2000-01-01T00:30:00+01:00", "2000-01-01T00:30:00+01:00"},
    };
    for (const auto& c : cases) {
        auto t = parseRFC3339(c.in);
        ASSERT_TRUE(t.has_value()) << c.in << ": " << t.error().message;
        EXPECT_EQ(t->unixSeconds, c.unixSeconds) << c.in;
        EXPECT_EQ(t->nanos, c.nanos) << c.in;
        EXPECT_EQ(formatRFC3339(*t), c.whole) << c.in;
        EXPECT_EQ(formatRFC3339Nano(*t), c.nano) << c.in;
    }
}

TEST(FormatTimestamp, ZeroTime) {
    const Timestamp zero;
    EXPECT_TRUE(zero.isZero());
    EXPECT_EQ(formatRFC3339(zero), "0001-01-01T00:00:00Z");
    EXPECT_EQ(formatRFC3339Nano(zero), "0001-01-01T00:00:00Z");
    auto parsed = parseRFC3339("0001-01-01T01:00:00+01:00");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->isZero());
    EXPECT_FALSE(parseRFC3339("2024-01-01T00:00:00Z")->isZero());
}

// Tables and detail views: whole seconds in the offset the time carried, and
// nothing for the zero time, in any offset.
TEST(FormatTimestamp, ShownTimeIsWholeSecondsOrEmpty) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"},
        {"2026-03-02T09:15:00.987Z", "2026-03-02T09:15:00Z"},
        {"2026-01-02T03:04:05.999999999Z", "2026-01-02T03:04:05Z"},
        {"2026-03-02T09:15:00+02:00", "2026-03-02T09:15:00+02:00"},
        {"2026-03-02T09:15:59.999999999-05:30", "2026-03-02T09:15:59-05:30"},
        {"2026-01-02T03:04:05.5+05:45", "2026-01-02T03:04:05+05:45"},
        {"0001-01-01T00:00:00Z", ""},
        {"0001-01-01T01:00:00+01:00", ""},
        {"0001-01-01T00:00:01Z", "0001-01-01T00:00:01Z"},
    };
    for (const auto& [in, want] : cases) {
        auto t = parseRFC3339(in);
        ASSERT_TRUE(t) << in;
        EXPECT_EQ(formatRFC3339OrEmpty(*t), want) << in;
    }
    EXPECT_EQ(formatRFC3339OrEmpty(Timestamp{}), "");
}

TEST(FormatTimestamp, OrdersByInstant) {
    auto early = *parseRFC3339("2024-01-01T12:00:00+02:00");
    auto late = *parseRFC3339("2024-01-01T11:00:00Z");
    auto later = *parseRFC3339("2024-01-01T11:00:00.1Z");
    EXPECT_TRUE(early < late);
    EXPECT_TRUE(late < later);
    EXPECT_FALSE(later < early);
}

TEST(FormatTimestamp, RejectsWithGoMessages) {
    struct Case {
        const char* in;
        const char* message;
    };
    const Case cases[] = {
        {"x", R"(parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006")"},
        {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
        {"2024-01-01", R"(parsing time "2024-01-01" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "T")"},
        {"2024-01-01 10:00:00Z",
         R"(parsing time "2024-01-01 10:00:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 10:00:00Z" as "T")"},
        {"2024-01-01T10:00:00+12:.0",
         R"(parsing time "2024-01-01T10:00:00+12:.0" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
        {"2024-01-01T10:00:00x01:00Z",
         R"(parsing time "2024-01-01T10:00:00x01:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse "Z" as "Z07:00")"},
        {"2024-03-01t10:00:00Z",
         R"(parsing time "2024-03-01t10:00:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse "t10:00:00Z" as "T")"},
        {"2024-03-01T10:00:00z",
         R"(parsing time "2024-03-01T10:00:00z" as "2006-01-02T15:04:05Z07:00": cannot parse "z" as "Z07:00")"},
        {"2024-01-01T1:00:00Z",
         R"(parsing time "2024-01-01T1:00:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse "1:00:00Z" as "15")"},
        {"2024-01-01T10:00:00",
         R"(parsing time "2024-01-01T10:00:00" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
        {"2024-01-01T10:00:00+0200",
         R"(parsing time "2024-01-01T10:00:00+0200" as "2006-01-02T15:04:05Z07:00": cannot parse "+0200" as "Z07:00")"},
        {"2024-13-01T10:00:00Z", R"(parsing time "2024-13-01T10:00:00Z": month out of range)"},
        {"2023-02-29T10:00:00Z", R"(parsing time "2023-02-29T10:00:00Z": day out of range)"},
        {"2024-04-31T10:00:00Z", R"(parsing time "2024-04-31T10:00:00Z": day out of range)"},
        {"2024-01-00T10:00:00Z", R"(parsing time "2024-01-00T10:00:00Z": day out of range)"},
        {"2024-00-01Tjunk", R"(parsing time "2024-00-01Tjunk": month out of range)"},
        // The day is checked last: a fault further on is reported first.
        {"2024-01-32Tjunk", R"(parsing time "2024-01-32Tjunk" as "2006-01-02T15:04:05Z07:00": cannot parse "junk" as "15")"},
        {"2024-01-32T10:00:00Zx", R"(parsing time "2024-01-32T10:00:00Zx": extra text: "x")"},
        {"2024-01-32T10:00:00Z", R"(parsing time "2024-01-32T10:00:00Z": day out of range)"},
        {"2024-01-01T24:00:00Z", R"(parsing time "2024-01-01T24:00:00Z": hour out of range)"},
        {"2024-01-01T10:60:00Z", R"(parsing time "2024-01-01T10:60:00Z": minute out of range)"},
        {"2024-01-01T10:00:60Z", R"(parsing time "2024-01-01T10:00:60Z": second out of range)"},
        {"2024-01-01T10:00:00+24:00", R"(parsing time "2024-01-01T10:00:00+24:00": timezone hour out of range)"},
        {"2024-01-01T10:00:00Zjunk", R"(parsing time "2024-01-01T10:00:00Zjunk": extra text: "junk")"},
        {"2024-01-01T10:00:00.Z",
         R"(parsing time "2024-01-01T10:00:00.Z" as "2006-01-02T15:04:05Z07:00": cannot parse ".Z" as "Z07:00")"},
    };
    for (const auto& c : cases) {
        auto t = parseRFC3339(c.in);
        ASSERT_FALSE(t.has_value()) << c.in;
        EXPECT_EQ(t.error().message, c.message);
    }
}

}  // namespace
}  // namespace vk::format
