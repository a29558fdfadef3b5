#include <gtest/gtest.h>

#include "json/json_read.h"

namespace vk::json {
namespace {

TEST(FormatParseJson, ParsesDocuments) {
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

TEST(FormatParseJson, SyntaxErrorsReadLikeGo) {
    struct Case {
        std::string in;
        const char* message;
    };
    const Case cases[] = {
        {"", "unexpected end of JSON input"},
        {"   ", "unexpected end of JSON input"},
        {R"({"a":)", "unexpected end of JSON input"},
        {R"(["abc)", "unexpected end of JSON input"},
        {"tru", "unexpected end of JSON input"},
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
        {"nul", "unexpected end of JSON input"},
        {"\xff", "invalid character '\xc3\xbf' looking for beginning of value"},
        {"1e400", "json: cannot unmarshal number 1e400 into Go value of type float64"},
    };
    for (const auto& c : cases) {
        auto v = parseJson(c.in);
        ASSERT_FALSE(v.has_value()) << c.in;
        EXPECT_EQ(v.error().message, c.message) << c.in;
    }
}

TEST(FormatParseJson, DeepNestingFailsCleanly) {
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    auto v = parseJson(deep);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_EQ((*v)[0][0][0].size(), 1u);
    const std::string open = std::string(20000, '[');
    auto unterminated = parseJson(open);
    ASSERT_FALSE(unterminated.has_value());
    EXPECT_EQ(unterminated.error().message, "exceeded max depth");
}

Status collect(std::string_view bytes, std::vector<Json>& into) {
    return forEachListElement(bytes, "[]commands.cliRun", [&](Json&& element) -> Status {
        into.push_back(std::move(element));
        return ok();
    });
}

TEST(FormatListElements, HandsOverEachElement) {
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

TEST(FormatListElements, Failures) {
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
    };
    for (const auto& c : cases) {
        std::vector<Json> got;
        auto status = collect(c.in, got);
        ASSERT_FALSE(status.has_value()) << c.in;
        EXPECT_EQ(status.error().message, c.message) << c.in;
    }

    // The first error from the callback stops the walk and is returned as is.
    int seen = 0;
    auto status = forEachListElement("[1,2,3]", "[]int", [&](Json&&) -> Status {
        return ++seen == 2 ? fail("stop here") : ok();
    });
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "stop here");
    EXPECT_EQ(seen, 2);

    // A number too large for a double fails after the elements before it.
    std::vector<Json> got;
    auto overflow = collect("[1, 1e400]", got);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error().message, "json: cannot unmarshal number 1e400 into Go value of type float64");
}

TEST(FormatListElements, LargeListStreams) {
    std::string body = "[";
    for (int i = 0; i < 100000; ++i) {
        if (i) body += ',';
        body += R"({"id":"run-)" + std::to_string(i) + R"(","seq":)" + std::to_string(i) + "}";
    }
    body += "]";
    int64_t sum = 0;
    size_t count = 0;
    auto status = forEachListElement(body, "[]commands.cliRun", [&](Json&& e) -> Status {
        sum += e["seq"].get<int64_t>();
        ++count;
        return ok();
    });
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(count, 100000u);
    EXPECT_EQ(sum, int64_t{99999} * 100000 / 2);
}

TEST(FormatRecordReader, DecodesFields) {
    const Json doc = Json::parse(R"({
        "id": "r1", "SEQ": 42, "done": true, "tags": ["a", null, "c"],
        "labels": {"k": "v", "n": null}, "meta": {"x": 1}, "created_at": "2024-01-02T03:04:05.5+01:00",
        "ended_at": null, "unknown": [1, 2, 3], "Stra\u00dfe": "street"
    })");
    auto reader = RecordReader::open(doc, "commands.cliRun");
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(reader->name(), "cliRun");

    std::string id, missing = "keep", street;
    int64_t seq = 0;
    bool done = false;
    std::vector<std::string> tags;
    std::map<std::string, std::string> labels;
    std::optional<Json> meta;
    format::Timestamp created, ended;
    ASSERT_TRUE(reader->text("id", id));
    ASSERT_TRUE(reader->text("missing", missing));
    ASSERT_TRUE(reader->integer("seq", seq));
    ASSERT_TRUE(reader->boolean("done", done));
    ASSERT_TRUE(reader->textList("tags", tags));
    ASSERT_TRUE(reader->textMap("labels", labels));
    ASSERT_TRUE(reader->object("meta", meta));
    ASSERT_TRUE(reader->timestamp("created_at", created));
    ASSERT_TRUE(reader->timestamp("ended_at", ended));
    ASSERT_TRUE(reader->text("STRASSE", street));  // no simple fold from ß to ss
    EXPECT_EQ(id, "r1");
    EXPECT_EQ(missing, "keep");
    EXPECT_EQ(seq, 42);
    EXPECT_TRUE(done);
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{"k", "v"}, {"n", ""}}));
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ((*meta)["x"], 1);
    EXPECT_EQ(format::formatRFC3339Nano(created), "2024-01-02T03:04:05.5+01:00");
    EXPECT_TRUE(ended.isZero());
    EXPECT_EQ(street, "");

    // Exact match wins over a case-insensitive one; Unicode letters fold too.
    const Json both = Json::parse(R"({"Name": "upper", "name": "exact", "\u00c9t\u00e9": "summer"})");
    RecordReader r(both, "rec");
    std::string name, season;
    ASSERT_TRUE(r.text("name", name));
    ASSERT_TRUE(r.text("\xc3\xa9t\xc3\xa9", season));
    EXPECT_EQ(name, "exact");
    EXPECT_EQ(season, "summer");
    EXPECT_EQ(findKey(both, "NAME"), &both["Name"]);
    EXPECT_EQ(findKey(both, "nam"), nullptr);

    // Null empties lists, maps and objects but leaves texts and numbers alone.
    const Json nulls = Json::parse(R"({"tags": null, "labels": null, "meta": null, "id": null, "seq": null})");
    RecordReader n(nulls, "rec");
    ASSERT_TRUE(n.textList("tags", tags));
    ASSERT_TRUE(n.textMap("labels", labels));
    ASSERT_TRUE(n.object("meta", meta));
    ASSERT_TRUE(n.text("id", id));
    ASSERT_TRUE(n.integer("seq", seq));
    EXPECT_TRUE(tags.empty());
    EXPECT_TRUE(labels.empty());
    EXPECT_FALSE(meta.has_value());
    EXPECT_EQ(id, "r1");
    EXPECT_EQ(seq, 42);

    // A null document decodes as an empty record.
    auto fromNull = RecordReader::open(Json(), "commands.cliRun");
    ASSERT_TRUE(fromNull.has_value());
    std::string untouched = "keep";
    ASSERT_TRUE(fromNull->text("id", untouched));
    EXPECT_EQ(untouched, "keep");
}

TEST(FormatRecordReader, WrongKindsFail) {
    const Json doc = Json::parse(R"({
        "s": 1, "i": "7", "f": 1.5, "big": 9223372036854775808, "neg": -9223372036854775808,
        "b": "yes", "l": "a", "le": [1], "m": [], "me": {"k": 2}, "o": "x", "t": 5, "tt": "yesterday"
    })");
    RecordReader r(doc, "cliRunEvent");
    std::string s;
    int64_t i = 0;
    bool b = false;
    std::vector<std::string> l;
    std::map<std::string, std::string> m;
    std::optional<Json> o;
    format::Timestamp t;
    struct Case {
        Status status;
        const char* message;
    };
    const Case cases[] = {
        {r.text("s", s), "json: cannot unmarshal number into Go struct field cliRunEvent.s of type string"},
        {r.integer("i", i), "json: cannot unmarshal string into Go struct field cliRunEvent.i of type int64"},
        {r.integer("f", i), "json: cannot unmarshal number 1.5 into Go struct field cliRunEvent.f of type int64"},
        {r.integer("big", i),
         "json: cannot unmarshal number 9223372036854775808 into Go struct field cliRunEvent.big of type int64"},
        {r.boolean("b", b), "json: cannot unmarshal string into Go struct field cliRunEvent.b of type bool"},
        {r.textList("l", l), "json: cannot unmarshal string into Go struct field cliRunEvent.l of type []string"},
        {r.textList("le", l), "json: cannot unmarshal number into Go struct field cliRunEvent.le of type string"},
        {r.textMap("m", m),
         "json: cannot unmarshal array into Go struct field cliRunEvent.m of type map[string]string"},
        {r.textMap("me", m), "json: cannot unmarshal number into Go struct field cliRunEvent.me of type string"},
        {r.object("o", o),
         "json: cannot unmarshal string into Go struct field cliRunEvent.o of type map[string]interface {}"},
        {r.timestamp("t", t), "json: cannot unmarshal number into Go struct field cliRunEvent.t of type time.Time"},
        {r.timestamp("tt", t),
         R"(parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": cannot parse "yesterday" as "2006")"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.status.has_value()) << c.message;
        EXPECT_EQ(c.status.error().message, c.message);
    }
    ASSERT_TRUE(r.integer("neg", i));
    EXPECT_EQ(i, INT64_MIN);

    auto notRecord = RecordReader::open(Json::parse("[1]"), "commands.cliRun");
    ASSERT_FALSE(notRecord.has_value());
    EXPECT_EQ(notRecord.error().message, "json: cannot unmarshal array into Go value of type commands.cliRun");
}

}  // namespace
}  // namespace vk::json
