#include <gtest/gtest.h>

#include <string>

#include "json/json_writer.h"
#include "json/parse.h"
#include "json/reencode.h"

namespace vk::json {
namespace {

// The one-pass re-encoding must write exactly what decoding into a generic
// value and writing it does.
TEST(ReencodeJson, WritesWhatTheGenericValueWrites) {
    const std::string docs[] = {
        R"({"b":1,"a":2})",
        R"( { "z" : [ 3 , {"y":true,"x":null} ] , "a" : "t" } )",
        R"({"k":1,"k":2,"a":{"k":"first","k":"last"}})",
        R"({"n":[1.0,1e2,1.5e-7,123456789012345678901234,18446744073709551615,-3,0.1,1E21]})",
        R"({"s":"<b>&amp;\u2028\u2029\ud83d\ude00\"\\\/\b\f\n\r\t\u0001 é"})",
        R"({"\u0062":1,"a":2,"é":3,"z":4})",
        R"({"nested":{"d":{"c":{"b":{"a":[{"z":1,"y":2}]}}}},"a":[]})",
        R"([{"b":1,"a":2},"x",false])",
        R"("top")", "12", "null", "{}", "[]",
    };
    for (const auto& doc : docs) {
        SCOPED_TRACE(doc);
        auto fast = reencodeJson(doc);
        ASSERT_TRUE(fast.has_value());
        auto value = parseJson(doc);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(fast->json, toJson(*value));
    }
}

// Go reads every number of a generic value as a float64, so a negative zero
// keeps its sign even when written as an integer.
TEST(ReencodeJson, KeepsTheSignOfNegativeZero) {
    EXPECT_EQ(reencodeJson(R"({"a":[-0,-0.0,0]})")->json, R"({"a":[-0,-0,0]})");
}

TEST(ReencodeJson, ReportsTheTopKindAndEmptiness) {
    struct Case {
        std::string doc;
        std::string kind;
        bool empty;
    };
    const Case cases[] = {
        {"{}", "object", true}, {R"({"a":1})", "object", false}, {" [ ] ", "array", true},
        {"[{}]", "array", false}, {"null", "null", false}, {"1", "number", false},
        {R"("x")", "string", false}, {"true", "bool", false},
    };
    for (const auto& c : cases) {
        auto r = reencodeJson(c.doc);
        ASSERT_TRUE(r.has_value()) << c.doc;
        EXPECT_EQ(r->kind, c.kind) << c.doc;
        EXPECT_EQ(r->empty, c.empty) << c.doc;
    }
}

// Whatever needs wording or repair is left to the slow path.
TEST(ReencodeJson, LeavesFaultsAndRepairsToTheSlowPath) {
    const std::string docs[] = {
        "", " ", "{", R"({"a":1,})", R"({"a" 1})", "[1,]", "01", "1.", "-", "1e", "+1", "tru",
        R"({"a":1} x)", R"({"a":"\x"})", "\"a\tb\"", R"("\ud800")", R"("\udc00x")", "1e400",
        "\"\xff\"", std::string("{\"a\":1}\0x", 9), std::string(300, '[') + std::string(300, ']'),
    };
    for (const auto& doc : docs) EXPECT_FALSE(reencodeJson(doc).has_value()) << doc;
}

}  // namespace
}  // namespace vk::json
