#include <gtest/gtest.h>

#include "format/go_format.h"
#include "json/document.h"
#include "json/json_writer.h"
#include "json/parse.h"

namespace vk::json {
namespace {

TEST(JsonParse, ParsesDocuments) {
    auto v = parseJson(R"( {"a":[1,2.5,"x"],"b":null,"c":true} )");
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_EQ((*v)["a"][2], "x");
    EXPECT_TRUE((*v)["b"].is_null());

    // Invalid UTF-8 inside a text becomes U+FFFD.
    auto bad = parseJson("{\"name\":\"a\xff" "b\xe4\xb8\"}");
    ASSERT_TRUE(bad.has_value()) << bad.error().message;
    EXPECT_EQ((*bad)["name"], "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd");

    // A surrogate escape without its partner reads as U+FFFD.
    auto lone = parseJson(R"(["\ud800x", "\ud83d\ude00", "\\ud800"])");
    ASSERT_TRUE(lone.has_value()) << lone.error().message;
    EXPECT_EQ((*lone)[0], "\xef\xbf\xbdx");
    EXPECT_EQ((*lone)[1], "\xf0\x9f\x98\x80");
    EXPECT_EQ((*lone)[2], "\\ud800");
}

// Every number of a generic value is a float64, so a negative zero keeps its
// sign whether it was written as an integer or not: %v prints it and the
// writer writes it as -0.
TEST(JsonParse, NegativeZeroKeepsItsSign) {
    struct Case {
        const char* json;
        const char* formatted;
        const char* encoded;
    };
    const Case cases[] = {
        {"-0", "-0", "-0"},
        {"-0.0", "-0", "-0"},
        {"-0e3", "-0", "-0"},
        {"0", "0", "0"},
        {"[-0,0,-0.0]", "[-0 0 -0]", "[-0,0,-0]"},
        {R"({"t":-0})", "map[t:-0]", R"({"t":-0})"},
        {R"({"a":{"b":[-0]}})", "map[a:map[b:[-0]]]", R"({"a":{"b":[-0]}})"},
    };
    for (const auto& c : cases) {
        auto v = parseJson(c.json);
        ASSERT_TRUE(v.has_value()) << c.json;
        EXPECT_EQ(format::formatValue(*v), c.formatted) << c.json;
        EXPECT_EQ(toJson(*v), c.encoded) << c.json;
    }
    // A list handed over element by element keeps it too.
    std::string seen;
    ASSERT_TRUE(forEachListElement("[-0,{\"x\":-0}]", "[]T", [&](Json& e, const NumberLiterals&) -> Status {
        seen += format::formatValue(e) + ";";
        return ok();
    }));
    EXPECT_EQ(seen, "-0;map[x:-0];");
}

TEST(JsonParse, SyntaxErrorsReadLikeGo) {
    struct Case {
        std::string in;
        const char* message;
    };
    const Case cases[] = {
        {"", "unexpected end of JSON input"},
        {"   ", "unexpected end of JSON input"},
        {R"({"a":)", "unexpected end of JSON input"},
        {R"(["abc)", "unexpected end of JSON input"},
        // The end of the input reads as a blank: inside a literal, a number or
        // an escape the blank is the fault.
        {"tru", "invalid character ' ' in literal true (expecting 'e')"},
        {R"({"a":tr)", "invalid character ' ' in literal true (expecting 'u')"},
        {"-", "invalid character ' ' in numeric literal"},
        {"[1.", "invalid character ' ' after decimal point in numeric literal"},
        {"1e", "invalid character ' ' in exponent of numeric literal"},
        {"1e+", "invalid character ' ' in exponent of numeric literal"},
        {R"("\)", "invalid character ' ' in string escape code"},
        {R"("\u12)", R"(invalid character ' ' in \u hexadecimal character escape)"},
        {"x", "invalid character 'x' looking for beginning of value"},
        {"<html>", "invalid character '<' looking for beginning of value"},
        {"{} x", "invalid character 'x' after top-level value"},
        {"01", "invalid character '1' after top-level value"},
        {R"({"a" 1})", "invalid character '1' after object key"},
        {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
        {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
        {"{'a':1}", R"(invalid character '\'' looking for beginning of object key string)"},
        {"[1 2]", "invalid character '2' after array element"},
        {"[1,]", "invalid character ']' looking for beginning of value"},
        {"\"a\tb\"", R"(invalid character '\t' in string literal)"},
        {R"("\x")", "invalid character 'x' in string escape code"},
        {R"("\u12g4")", R"(invalid character 'g' in \u hexadecimal character escape)"},
        {"-x", "invalid character 'x' in numeric literal"},
        {"1.x", "invalid character 'x' after decimal point in numeric literal"},
        {"1e+x", "invalid character 'x' in exponent of numeric literal"},
        {"trux", "invalid character 'x' in literal true (expecting 'e')"},
        {"nul", "invalid character ' ' in literal null (expecting 'l')"},
        {"\xff", "invalid character '\xc3\xbf' looking for beginning of value"},
        {"1e400", "json: cannot unmarshal number 1e400 into Go value of type float64"},
    };
    for (const auto& c : cases) {
        auto v = parseJson(c.in);
        ASSERT_FALSE(v.has_value()) << c.in;
        EXPECT_EQ(v.error().message, c.message) << c.in;
    }
}

std::string nested(size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Go's decoder refuses nesting deeper than 10,000 levels, wherever it sits.
TEST(JsonParse, NestingDepthIsLimitedLikeGo) {
    struct Case {
        std::string doc;
        bool accepted;
    };
    const Case cases[] = {
        {nested(10000), true},
        {nested(10001), false},
        {R"({"a":)" + nested(9999) + "}", true},
        {R"({"a":)" + nested(10000) + "}", false},
        {std::string(20000, '['), false},
        {"[" + nested(100000) + "]", false},
    };
    for (const auto& c : cases) {
        auto v = parseJson(c.doc);
        EXPECT_EQ(v.has_value(), c.accepted) << c.doc.size();
        if (!c.accepted && !v) {
            EXPECT_EQ(v.error().message, "exceeded max depth");
        }
    }
    auto listed = forEachListElement(nested(10001), "[]x", [&](Json&, const NumberLiterals&) { return ok(); });
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message, "exceeded max depth");
    EXPECT_TRUE(forEachListElement(nested(10000), "[]x", [&](Json&, const NumberLiterals&) { return ok(); }));
}

// The whole buffer is read by its length: a NUL byte does not end it, and a
// byte order mark is not skipped.
TEST(JsonParse, NulBytesAndByteOrderMarksAreRefused) {
    struct Case {
        std::string doc;
        std::string message;
    };
    const Case cases[] = {
        {std::string("{\"name\":\"t1\"}\0garbage", 22), "invalid character '\\x00' after top-level value"},
        {std::string("[1,\0]", 5), "invalid character '\\x00' looking for beginning of value"},
        {"\xEF\xBB\xBF{\"a\":1}", "invalid character '\xC3\xAF' looking for beginning of value"},
    };
    for (const auto& c : cases) {
        auto v = parseJson(c.doc);
        ASSERT_FALSE(v.has_value()) << c.doc;
        EXPECT_EQ(v.error().message, c.message);
        auto listed = forEachListElement(c.doc, "[]x", [](Json&, const NumberLiterals&) { return ok(); });
        ASSERT_FALSE(listed.has_value());
        EXPECT_EQ(listed.error().message, c.message);
    }
}

Status collect(std::string_view bytes, std::vector<Json>& into) {
    return forEachListElement(bytes, "[]commands.cliRun", [&](Json& element, const NumberLiterals&) -> Status {
        into.push_back(std::move(element));
        return ok();
    });
}

TEST(JsonListElements, HandsOverEachElement) {
    std::vector<Json> got;
    ASSERT_TRUE(collect(R"([{"id":"r1","tags":["a",{"k":[1,[]]}]}, 3, "s", null, [], {}, [1,[2]]])", got));
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], Json::parse(R"({"id":"r1","tags":["a",{"k":[1,[]]}]})"));
    EXPECT_EQ(got[1], 3);
    EXPECT_EQ(got[2], "s");
    EXPECT_TRUE(got[3].is_null());
    EXPECT_EQ(got[4], Json::array());
    EXPECT_EQ(got[5], Json::object());
    EXPECT_EQ(got[6], Json::parse("[1,[2]]"));

    got.clear();
    EXPECT_TRUE(collect(" null ", got));
    EXPECT_TRUE(collect("[]", got));
    EXPECT_TRUE(got.empty());

    // Invalid UTF-8 and lone surrogates are tolerated in streamed lists too.
    EXPECT_TRUE(collect("[\"a\xff\", \"\\udc00\"]", got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "a\xef\xbf\xbd");
    EXPECT_EQ(got[1], "\xef\xbf\xbd");
}

TEST(JsonListElements, Failures) {
    struct Case {
        const char* in;
        const char* message;
    };
    const Case cases[] = {
        {R"({"items":[]})", "json: cannot unmarshal object into Go value of type []commands.cliRun"},
        {R"("text")", "json: cannot unmarshal string into Go value of type []commands.cliRun"},
        {"12", "json: cannot unmarshal number into Go value of type []commands.cliRun"},
        {"true", "json: cannot unmarshal bool into Go value of type []commands.cliRun"},
        {R"({"items": x})", "invalid character 'x' looking for beginning of value"},
        {"[1,2", "unexpected end of JSON input"},
        {"[1] [2]", "invalid character '[' after top-level value"},
        {"", "unexpected end of JSON input"},
        {"null x", "invalid character 'x' after top-level value"},
        // A value that is not a list is named by its kind also when it
        // holds a surrogate escape without its partner.
        {R"("lone \ud800")", "json: cannot unmarshal string into Go value of type []commands.cliRun"},
        {R"({"a":"\udc00"})", "json: cannot unmarshal object into Go value of type []commands.cliRun"},
    };
    for (const auto& c : cases) {
        std::vector<Json> got;
        auto status = collect(c.in, got);
        ASSERT_FALSE(status.has_value()) << c.in;
        EXPECT_EQ(status.error().message, c.message) << c.in;
    }

    // The first error from the callback stops the walk and is returned as is.
    int seen = 0;
    auto status = forEachListElement("[1,2,3]", "[]int", [&](Json&, const NumberLiterals&) -> Status {
        return ++seen == 2 ? fail("stop here") : ok();
    });
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "stop here");
    EXPECT_EQ(seen, 2);

    // A syntax fault later in the document is reported in its place.
    seen = 0;
    status = forEachListElement("[1,2,3,}", "[]int", [&](Json&, const NumberLiterals&) -> Status {
        return ++seen == 2 ? fail("stop here") : ok();
    });
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "invalid character '}' looking for beginning of value");

    // A number too large for a double fails after the elements before it.
    std::vector<Json> got;
    auto overflow = collect("[1, 1e400]", got);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error().message, "json: cannot unmarshal number 1e400 into Go value of type float64");
}

TEST(JsonListElements, LargeListStreams) {
    std::string body = "[";
    for (int i = 0; i < 100000; ++i) {
        if (i) body += ',';
        body += R"({"id":"run-)" + std::to_string(i) + R"(","seq":)" + std::to_string(i) + "}";
    }
    body += "]";
    int64_t sum = 0;
    size_t count = 0;
    auto status = forEachListElement(body, "[]commands.cliRun", [&](Json& e, const NumberLiterals&) -> Status {
        sum += e["seq"].get<int64_t>();
        ++count;
        return ok();
    });
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(count, 100000u);
    EXPECT_EQ(sum, int64_t{99999} * 100000 / 2);
}

}  // namespace
}  // namespace vk::json

namespace vk::json {
namespace {

// The check alone and the read of a few members give the whole reader's
// verdict, message and values: the quick pass's documents, those only the
// exact parser takes (invalid UTF-8, lone surrogates, nesting past the quick
// pass), and every kind of refusal, inside members that are not kept too.
TEST(JsonKeptMembers, AgreeWithTheWholeDocument) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const std::string tooDeep = std::string(10001, '[') + std::string(10001, ']');
    const std::vector<std::string> documents = {
        R"({"a":1,"bb":{"x":[1,2]},"a":2.50,"cc":"t"})",
        R"( {"skip":{"deep":[{"x":{}}]},"kk":1.0,"KK":2} )",
        "{\"k\\u0041\":1,\"kA\":2,\"\xff\xfe\":\"v\xff\",\"ok\":\"\\ud800\"}",
        R"({"esc\"aped":"x","k\\":[],"": 0})",
        "{\"zz\":" + deep + ",\"ab\":1}",
        "{\"zz\":" + tooDeep + ",\"ab\":1}",
        R"({"zz":1e999,"ab":1})",
        R"({"zz":[1,,2],"ab":1})",
        R"({"ab":1,"zz":"unterminated})",
        "{\"zz\":\"a\0b\",\"ab\":1}",
        "\xEF\xBB\xBF{\"ab\":1}",
        R"([{"ab":1},2])",
        R"("text")",
        " null ",
        "-0",
        R"({})",
        "",
    };
    const KeyFilter keep = [](std::string_view key) { return key.size() == 2 || key == "k\\"; };
    for (const auto& doc : documents) {
        SCOPED_TRACE(doc.size() > 80 ? doc.substr(0, 80) : doc);
        const auto whole = parseDocument(doc);
        const auto checked = checkDocument(doc);
        const auto kept = parseDocumentKeeping(doc, keep);
        ASSERT_EQ(checked.has_value(), whole.has_value());
        ASSERT_EQ(kept.has_value(), whole.has_value());
        if (!whole) {
            EXPECT_EQ(checked.error().message, whole.error().message);
            EXPECT_EQ(kept.error().message, whole.error().message);
            continue;
        }
        Json expected = whole->value;
        if (expected.is_array()) expected = Json::array();
        if (expected.is_object()) {
            expected = Json::object();
            for (const auto& [key, member] : whole->value.items())
                if (keep(key)) expected[key] = member;
        }
        EXPECT_EQ(toJson(kept->value), toJson(expected));
        EXPECT_EQ(kept->value.dump(), expected.dump());  // the same kinds of numbers too
        if (!kept->value.is_object()) continue;
        // Numbers keep their literals as written ("1.0" for the one kept).
        for (const auto& [key, member] : kept->value.items()) {
            const std::string* mine = kept->literals.find(&member);
            const std::string* theirs = whole->literals.find(&whole->value[key]);
            EXPECT_EQ(mine ? *mine : "", theirs ? *theirs : "") << key;
        }
    }
}

}  // namespace
}  // namespace vk::json
