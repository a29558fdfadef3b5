/*
 * Tests the conversion of flag values from text and the messages shown when a value is refused.
 * Tables of inputs go through expectCases, which calls a parser on each row and compares either
 * the value or the exact error. Integers, booleans, CSV lists and durations are covered this way;
 * the quoting of shorthand letters and the formatting of durations have checks of their own.
 * Durations are also parsed back after formatting, so both directions must agree.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "cli/duration.h"
#include "cli/values.h"

using namespace std::chrono_literals;

namespace {

// An expected value, or the expected error message when `error` is set.
template <class T>
struct Case {
    std::string input;
    // Not looked at in rows that expect an error; the value there is a filler.
    T value{};
    std::string error;
};

// Works with a parser whose result has has_value, a dereference and an error with a message. T has
// to be named at the call, because it cannot be deduced from a braced list.
template <class T, class Parse>
void expectCases(const std::vector<Case<T>>& cases, Parse parse) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto got = parse(c.input);
        // An empty error text marks a row that must succeed, so a parser that fails with an empty
        // message could not be described by this table.
        if (c.error.empty()) {
            // ASSERT leaves the function, which protects the dereference below but also skips the
            // remaining rows; the trace names the input that stopped it.
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, c.value);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, c.error);
        }
    }
}

TEST(CliValues, IntegersTakeSignsBasePrefixesAndDigitGroups) {
    // The prefix picks the base: "010" is octal, 1 * 8 + 0 = 8, and "08" fails because 8 is no
    // octal digit. An underscore may stand between digits or right after a prefix, but not first,
    // last or doubled. Both ends of the 64-bit range are accepted, and one step beyond gives
    // "value out of range" instead of "invalid syntax".
    expectCases<int64_t>(
        {
            {"50", 50, ""},
            {"-7", -7, ""},
            {"+7", 7, ""},
            {"0", 0, ""},
            {"0x1F", 31, ""},
            {"0X1f", 31, ""},
            {"010", 8, ""},
            {"0o17", 15, ""},
            {"0b101", 5, ""},
            {"1_000", 1000, ""},
            {"0x_1F", 31, ""},
            {"9223372036854775807", INT64_MAX, ""},
            {"-9223372036854775808", INT64_MIN, ""},
            {"abc", 0, "strconv.ParseInt: parsing \"abc\": invalid syntax"},
            {"", 0, "strconv.ParseInt: parsing \"\": invalid syntax"},
            {"-", 0, "strconv.ParseInt: parsing \"-\": invalid syntax"},
            {"08", 0, "strconv.ParseInt: parsing \"08\": invalid syntax"},
            {"1.5", 0, "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
            {"1__0", 0, "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
            {"_10", 0, "strconv.ParseInt: parsing \"_10\": invalid syntax"},
            {"10_", 0, "strconv.ParseInt: parsing \"10_\": invalid syntax"},
            {" 5", 0, "strconv.ParseInt: parsing \" 5\": invalid syntax"},
            {"9223372036854775808", 0, "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
            {"-9223372036854775809", 0, "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range"},
            {"99999999999999999999999", 0,
             "strconv.ParseInt: parsing \"99999999999999999999999\": value out of range"},
        },
        vk::cli::parseInteger);
}

TEST(CliValues, BooleansAcceptTheUsualSpellingsOnly) {
    // Three spellings of each word are accepted, in lower case, in capitals and with a capital
    // first letter, along with the single letters and digits; other mixtures such as "tRUE" are
    // refused.
    expectCases<bool>(
        {
            {"1", true, ""},     {"t", true, ""},      {"T", true, ""},      {"TRUE", true, ""},
            {"true", true, ""},  {"True", true, ""},   {"0", false, ""},     {"f", false, ""},
            {"F", false, ""},    {"FALSE", false, ""}, {"false", false, ""}, {"False", false, ""},
            {"yes", false, "strconv.ParseBool: parsing \"yes\": invalid syntax"},
            {"tRUE", false, "strconv.ParseBool: parsing \"tRUE\": invalid syntax"},
            {"", false, "strconv.ParseBool: parsing \"\": invalid syntax"},
        },
        vk::cli::parseBoolean);
}

TEST(CliValues, CsvRecordsSplitAtCommasOutsideQuotes) {
    using List = std::vector<std::string>;
    // Just the first record is returned: "a,b\nc,d" gives a and b, and blank lines before it are
    // skipped. Spaces are kept, a trailing comma adds an empty field, and empty input is an empty
    // list, not an error. Columns count from 1: in x,"ab the text has five characters, and the
    // missing quote is reported at column 6. When a quoted field runs over a line break, the
    // message names the line where the record started as well.
    expectCases<List>(
        {
            {"a", {"a"}, ""},
            {"a,b", {"a", "b"}, ""},
            {"a,\"b,c\"", {"a", "b,c"}, ""},
            {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}, ""},
            {" a , b", {" a ", " b"}, ""},
            {"a,,b,", {"a", "", "b", ""}, ""},
            {"", {}, ""},
            {"a,b\nc,d", {"a", "b"}, ""},
            {"\n\nx", {"x"}, ""},
            {"\"multi\nline\",z", {"multi\nline", "z"}, ""},
            {"a\"b", {}, "parse error on line 1, column 2: bare \" in non-quoted-field"},
            {"x,\"ab", {}, "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
            {"\"a\"b", {}, "parse error on line 1, column 4: extraneous or missing \" in quoted-field"},
            {"\"ab\ncd", {}, "record on line 1; parse error on line 2, column 3: extraneous or missing \" in quoted-field"},
        },
        vk::cli::splitCSVRecord);
}

TEST(CliValues, ShorthandLettersAreQuotedAsCharacters) {
    EXPECT_EQ(vk::cli::quoteShorthand('o'), "'o'");
    EXPECT_EQ(vk::cli::quoteShorthand('\''), "'\\''");
    EXPECT_EQ(vk::cli::quoteShorthand('\n'), "'\\n'");
    EXPECT_EQ(vk::cli::quoteShorthand('\x01'), "'\\x01'");
    // The byte is taken as the character with that number, not as a piece of UTF-8. 0xC3 is
    // U+00C3, which is written as the two bytes C3 83.
    EXPECT_EQ(vk::cli::quoteShorthand('\xC3'), "'\xC3\x83'");
    // U+00A0 and the soft hyphen are not printable.
    EXPECT_EQ(vk::cli::quoteShorthand('\xA0'), "'\\u00a0'");
    EXPECT_EQ(vk::cli::quoteShorthand('\xAD'), "'\\u00ad'");
    // The neighbour of U+00A0 is printable, so it is written out as its two UTF-8 bytes and not
    // escaped.
    EXPECT_EQ(vk::cli::quoteShorthand('\xA1'), "'\xC2\xA1'");
}

TEST(CliDuration, ParsesSignedUnitsAndFractions) {
    using D = std::chrono::nanoseconds;
    // Zero is the one number that needs no unit. Parts add up, so "1.5h" is 60 + 30 minutes, and
    // both the micro sign and the Greek mu stand for micro. A unit runs up to the next digit or
    // dot, which is why "1s x" complains about "s x". The negative limit reaches one nanosecond
    // further than the positive one: ...808s is valid with a minus sign and refused without. Bytes
    // outside ASCII are escaped in the messages.
    expectCases<D>(
        {
            {"0", 0ns, ""},
            {"+0", 0ns, ""},
            {"-0", 0ns, ""},
            {"90s", 90s, ""},
            {"1m30s", 90s, ""},
            {"1.5h", 90min, ""},
            {"-1.5h", -90min, ""},
            {".5s", 500ms, ""},
            {"1.s", 1s, ""},
            {"300ms", 300ms, ""},
            {"2us", 2us, ""},
            {"2\u00b5s", 2us, ""},
            {"2\u03bcs", 2us, ""},
            {"7ns", 7ns, ""},
            {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns, ""},
            {"0.000000001s", 1ns, ""},
            {"2562047h47m16.854775807s", D{INT64_MAX}, ""},
            {"-2562047h47m16.854775808s", D{INT64_MIN}, ""},
            {"", 0ns, "time: invalid duration \"\""},
            {"x", 0ns, "time: invalid duration \"x\""},
            {"-", 0ns, "time: invalid duration \"-\""},
            {".s", 0ns, "time: invalid duration \".s\""},
            {"1s x", 0ns, "time: unknown unit \"s x\" in duration \"1s x\""},
            {"5", 0ns, "time: missing unit in duration \"5\""},
            {"1h5", 0ns, "time: missing unit in duration \"1h5\""},
            {"5x", 0ns, "time: unknown unit \"x\" in duration \"5x\""},
            {"5d", 0ns, "time: unknown unit \"d\" in duration \"5d\""},
            {"5\xc3\xa9", 0ns, "time: unknown unit \"\\xc3\\xa9\" in duration \"5\\xc3\\xa9\""},
            {"2562047h47m16.854775808s", 0ns, "time: invalid duration \"2562047h47m16.854775808s\""},
            {"9999999999999999999h", 0ns, "time: invalid duration \"9999999999999999999h\""},
        },
        vk::cli::parseDuration);
}

TEST(CliDuration, FormatsWithTheLargestUnitsAndTrimmedFractions) {
    // From one second up, smaller units are written even when they are zero, so 5 minutes is
    // "5m0s" and an hour "1h0m0s". Below a second the largest fitting unit is used with a
    // fraction, as in 1500ns = 1.5µs, and zeros at the end are cut. The last row matters because
    // the magnitude of INT64_MIN does not fit in a signed 64-bit number, so simply negating it
    // would overflow.
    const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases{
        {0ns, "0s"},
        {1ns, "1ns"},
        {1500ns, "1.5\u00b5s"},
        {100ms, "100ms"},
        {1100us, "1.1ms"},
        {2s, "2s"},
        {90s, "1m30s"},
        {5min, "5m0s"},
        {1h, "1h0m0s"},
        {-1s, "-1s"},
        {-1500ms, "-1.5s"},
        {1h + 2min + 3s + 4ms, "1h2m3.004s"},
        {std::chrono::nanoseconds{INT64_MAX}, "2562047h47m16.854775807s"},
        {std::chrono::nanoseconds{INT64_MIN}, "-2562047h47m16.854775808s"},
    };
    for (const auto& [d, text] : cases) {
        EXPECT_EQ(vk::cli::formatDuration(d), text);
        // Reading the text back must give the same number of nanoseconds, which shows that
        // formatting drops no digits, even at the two limits.
        auto back = vk::cli::parseDuration(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, d) << text;
    }
}

}  // namespace
