/*
 * Pins how JSON values and numbers are turned into display text in Go's style. A single number
 * goes through formatFloat, formatValue covers any JSON value including nested ones, and
 * stringField picks one key of an object and gives its text in the same form. The expected strings
 * are exact.
 */
#include <gtest/gtest.h>

#include "format/go_format.h"

namespace vk::format {
namespace {

// The form depends on size, not on the count of digits: from 1e6 up and below 1e-4 the exponent
// form is used, so 123456.7 stays plain while 1000000 becomes 1e+06. Digits are the fewest that
// read back as the same double, hence 17 for 0.1 + 0.2.
TEST(FormatFloat, ShortestGoStyle) {
    struct Case {
        double in;
        const char* want;
    };
    const Case cases[] = {
        {3, "3"},
        {123456, "123456"},
        {999999, "999999"},
        {1000000, "1e+06"},
        {2500000, "2.5e+06"},
        {1234567, "1.234567e+06"},
        {0.00001, "1e-05"},
        {0.0001, "0.0001"},
        {0.000123, "0.000123"},
        {0.5, "0.5"},
        {-0.0, "-0"},
        {0, "0"},
        {-42.25, "-42.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e100, "1e+100"},
        {1.5e-300, "1.5e-300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123456.7, "123456.7"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatFloat(c.in), c.want) << c.want;
}

// Integers follow the same rule as doubles, so 2000000 becomes 2e+06. Map keys are sorted by byte
// value, which puts "B" (0x42) before "_" (0x5F) and "a" (0x61).
TEST(FormatValue, GenericValues) {
    struct Case {
        const char* json;
        const char* want;
    };
    const Case cases[] = {
        {"null", "<nil>"},
        {"true", "true"},
        {"false", "false"},
        {"8080", "8080"},
        {"2000000", "2e+06"},
        {"-7", "-7"},
        {"18446744073709551615", "1.8446744073709552e+19"},
        {"1.0", "1"},
        {R"("text with spaces")", "text with spaces"},
        {R"(["a","b"])", "[a b]"},
        {"[]", "[]"},
        {"{}", "map[]"},
        {R"({"b":2,"a":1})", "map[a:1 b:2]"},
        {R"({"B":1,"a":2,"_":3})", "map[B:1 _:3 a:2]"},
        {R"({"\u00e9":1,"z":2,"\u007f":3})", "map[z:2 \x7f:3 \xc3\xa9:1]"},  // byte order, not code page order
        {R"({"x":[1,{"k":null}],"y":"v"})", "map[x:[1 map[k:<nil>]] y:v]"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatValue(Json::parse(c.json)), c.want) << c.json;
}

// A key that is null gives "<nil>" but an absent key gives an empty text, so the two can be told
// apart. A value that is not an object also gives an empty text.
TEST(FormatStringField, ReadsDisplayText) {
    const Json object = Json::parse(R"({"port":8080,"big":2000000,"on":true,"tags":["a","b"],"none":null,"name":"api"})");
    EXPECT_EQ(stringField(object, "port"), "8080");
    EXPECT_EQ(stringField(object, "big"), "2e+06");
    EXPECT_EQ(stringField(object, "on"), "true");
    EXPECT_EQ(stringField(object, "tags"), "[a b]");
    EXPECT_EQ(stringField(object, "none"), "<nil>");
    EXPECT_EQ(stringField(object, "name"), "api");
    EXPECT_EQ(stringField(object, "missing"), "");
    EXPECT_EQ(stringField(object, "Name"), "");  // keys match exactly
    EXPECT_EQ(stringField(Json::parse("[1]"), "0"), "");
}

TEST(FormatSmallHelpers, TrimAndFallback) {

    EXPECT_EQ(emptyFallback("  value ", "-"), "value");
    EXPECT_EQ(emptyFallback(" \t\n", "-"), "-");
    EXPECT_EQ(emptyFallback("", "(none)"), "(none)");
    EXPECT_EQ(boolWord(true), "yes");
    EXPECT_EQ(boolWord(false), "no");
}

}  // namespace
}  // namespace vk::format
