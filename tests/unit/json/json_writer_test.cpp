/*
 * Compares, byte for byte, the text that the JSON writing functions append to a caller's string.
 * Tables of inputs drive the string and number functions on their own, then whole values go
 * through toJson, compact and indented. The last two tests drive a JsonWriter call by call: inside
 * an object a value follows its key, and each begin call is closed by its end before the string is
 * compared.
 */
#include <gtest/gtest.h>

#include <limits>

#include "json/json_writer.h"

namespace vk::json {
namespace {

TEST(FormatJsonString, EscapesLikeGoEncoder) {
    struct Case {
        std::string in;
        std::string want;
    };
    // The control byte case passes a length of 3, because a std::string built from the bare
    // literal would stop at its leading NUL and be empty.
    const Case cases[] = {
        {"", R"("")"},
        {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"/", R"("/")"},
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
        {"bad\xff\xfe!", R"("bad\ufffd\ufffd!")"},
        {"\xe4\xb8", R"("\ufffd\ufffd")"},            // truncated sequence: one replacement per byte
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonString(out, c.in);
        EXPECT_EQ(out, c.want) << c.want;
    }
}

TEST(FormatJsonNumber, GoFloat64Form) {
    struct Case {
        double in;
        const char* want;
    };
    // The form changes at both ends: 1e-6 and 1e20 are still written out in full, while 1e-7 and
    // 1e21 take an exponent, with a plus sign when positive and no zero padding. 9007199254740993
    // is 2^53 + 1, which no double holds, so the literal is already ...992 before the call.
    const Case cases[] = {
        {3, "3"},
        {0.5, "0.5"},
        {1000000, "1000000"},
        {-0.0, "-0"},
        {0, "0"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {-2.5e-10, "-2.5e-10"},
        {1e20, "100000000000000000000"},
        {123456789012345678901.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.1 + 0.2, "0.30000000000000004"},
        {9007199254740993.0, "9007199254740992"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonNumber(out, c.in);
        EXPECT_EQ(out, c.want) << c.want;
    }
}

TEST(FormatJsonWriter, GenericValuesCompactAndIndented) {
    // The last number is the largest uint64. It is still written in float64 form: the nearest
    // double is 2^64, whose shortest digits 18446744073709552 are padded with zeros to
    // 18446744073709552000.
    const Json v = Json::parse(R"({"b":[1,2.5,{"z":null,"a":true}],"a":"x<y","empty":{},"none":[],"n":18446744073709551615})");
    EXPECT_EQ(toJson(v), R"({"a":"x\u003cy","b":[1,2.5,{"a":true,"z":null}],"empty":{},"n":18446744073709552000,"none":[]})");
    EXPECT_EQ(toJson(v, 2),
              "{\n"
              "  \"a\": \"x\\u003cy\",\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    {\n"
              "      \"a\": true,\n"
              "      \"z\": null\n"
              "    }\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"n\": 18446744073709552000,\n"
              "  \"none\": []\n"
              "}");
    // Members come out in byte order of their UTF-8 keys: Z is 0x5A, z is 0x7A and the accented
    // letter starts with 0xC3.
    EXPECT_EQ(toJson(Json::parse(R"({"\u00e9":1,"z":2,"Z":3})")), "{\"Z\":3,\"z\":2,\"\xc3\xa9\":1}");
    EXPECT_EQ(toJson(Json::parse("[]"), 2), "[]");
    EXPECT_EQ(toJson(Json::parse("\"s\""), 2), "\"s\"");
    EXPECT_EQ(toJson(Json::parse("[[]]"), 2), "[\n  []\n]");
}

TEST(FormatJsonWriter, RecordFieldsKeepWrittenOrder) {
    std::string out = "prefix:";
    JsonWriter w(out);
    w.beginObject();
    w.key("zeta");
    // Integers keep all their digits. Through the float64 form this value would end in 6000
    // instead of 5808.
    w.integer(std::numeric_limits<int64_t>::min());
    w.key("alpha");
    w.beginArray();
    w.string("a&b");
    w.boolean(false);
    w.null();
    // Raw text goes in unchanged, its inner space included, yet still gets the comma that
    // separates it from the null before it.
    w.raw(R"({"kept" : 1})");
    w.endArray();
    w.key("num");
    w.number(1e21);
    w.endObject();
    EXPECT_EQ(out, R"(prefix:{"zeta":-9223372036854775808,"alpha":["a\u0026b",false,null,{"kept" : 1}],"num":1e+21})");

    std::string indented;
    JsonWriter iw(indented, 2);
    iw.beginObject();
    iw.key("k");
    // An object closed without members stays {} on one line even when indenting, and the next key
    // still gets its comma.
    iw.beginObject();
    iw.endObject();
    iw.key("list");
    iw.beginArray();
    iw.integer(7);
    iw.endArray();
    iw.endObject();
    EXPECT_EQ(indented, "{\n  \"k\": {},\n  \"list\": [\n    7\n  ]\n}");
}

// The record member writers: empty texts and lists and absent values are
// left out only by the optional forms; zero and false are present values.
TEST(JsonRecordMembers, OptionalMembersLeftOutWhenEmptyOrAbsent) {
    auto record = [](bool filled) {
        const auto list = filled ? std::vector<std::string>{"a", "<b>"} : std::vector<std::string>{};
        std::string out;
        JsonWriter w(out);
        w.beginObject();
        writeText(w, "text", filled ? "t" : "");
        writeOptionalText(w, "optionalText", filled ? "o" : "");
        writeTextList(w, "list", list);
        writeOptionalTextList(w, "optionalList", list);
        // Presence decides here, not content: the filled record holds an empty name and still
        // writes "name":"", whereas writeOptionalText drops an empty text.
        writeIfPresent(w, "name", filled ? std::optional<std::string>("") : std::nullopt);
        writeIfPresent(w, "count", filled ? std::optional<int64_t>(0) : std::nullopt);
        writeIfPresent(w, "flag", filled ? std::optional<bool>(false) : std::nullopt);
        // writeTextArray writes just the array, so the key has to be written first; the other
        // helpers take the member name themselves.
        w.key("array");
        writeTextArray(w, list);
        w.endObject();
        return out;
    };
    EXPECT_EQ(record(false), R"({"text":"","list":[],"array":[]})");
    EXPECT_EQ(record(true), R"({"text":"t","optionalText":"o","list":["a","\u003cb\u003e"],)"
                            R"("optionalList":["a","\u003cb\u003e"],"name":"","count":0,"flag":false,)"
                            R"("array":["a","\u003cb\u003e"]})");
}

}  // namespace
}  // namespace vk::json
