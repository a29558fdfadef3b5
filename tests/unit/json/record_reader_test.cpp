/*
 * Decodes JSON text into plain variables and checks the outcome. A decoder callback gets a
 * FieldReader and asks it for one field at a time, giving the key and the variable to fill, and
 * the Status that comes back holds either success or the message of a fault. Many variables are
 * filled beforehand, since what a read leaves alone matters as much as what it writes. Messages
 * are compared whole, down to the Go type names and the spelling of a number. The last test
 * decodes each text twice, directly and through a fully parsed document, and wants the same record
 * or the same message.
 */
#include <gtest/gtest.h>

#include "json/document.h"
#include "json/json_writer.h"
#include "json/record_reader.h"

namespace vk::json {
namespace {

TEST(JsonRecordReader, DecodesFields) {
    // SEQ is asked for below as seq, so it is found by case folding. The key unknown is in the
    // text but no read names it, and that is not an error.
    const std::string body = R"({
        "id": "r1", "SEQ": 42, "done": true, "tags": ["a", null, "c"],
        "labels": {"k": "v", "n": null}, "meta": {"x": 1}, "created_at": "2024-01-02T03:04:05.5+01:00",
        "ended_at": null, "unknown": [1, 2, 3], "Stra\u00dfe": "street", "any": [1, "x"]
    })";
    // missing, and the old entry in labels, are set before decoding: an absent key must leave its
    // variable as it was, and a map read adds to the entries already there instead of replacing
    // the map.
    std::string id, missing = "keep", street;
    int64_t seq = 0;
    bool done = false;
    std::vector<std::string> tags;
    std::map<std::string, std::string> labels{{"old", "kept"}};
    std::optional<Value> meta, any;
    format::Timestamp created, ended;
    auto st = decodeRecordBody(body, "commands.cliRun", [&](const FieldReader& r) -> Status {
        VK_TRY(r.text("id", id));
        VK_TRY(r.text("missing", missing));
        VK_TRY(r.integer("seq", seq));
        VK_TRY(r.boolean("done", done));
        VK_TRY(r.textList("tags", tags));
        VK_TRY(r.textMap("labels", labels));
        VK_TRY(r.object("meta", meta));
        VK_TRY(r.value("any", any));
        VK_TRY(r.timestamp("created_at", created));
        VK_TRY(r.timestamp("ended_at", ended));
        return r.text("STRASSE", street);  // no simple fold from \u00df to ss
    });
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(id, "r1");
    EXPECT_EQ(missing, "keep");
    EXPECT_EQ(seq, 42);
    EXPECT_TRUE(done);
    // A null element keeps its place as an empty string, so positions match the input: ["a", null,
    // "c"] gives three entries. A null map value likewise becomes an empty text under its key.
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{"k", "v"}, {"n", ""}, {"old", "kept"}}));
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->get()["x"], 1);
    EXPECT_EQ(any, Json::parse(R"([1,"x"])"));
    // The offset and the fraction stay as written: +01:00 is not turned into UTC, and .5 is not
    // padded with zeros. A null time leaves ended at its zero value.
    EXPECT_EQ(format::formatRFC3339Nano(created), "2024-01-02T03:04:05.5+01:00");
    EXPECT_TRUE(ended.isZero());
    EXPECT_EQ(street, "");
}

TEST(JsonRecordReader, KeyMatchingAndNulls) {
    // Exact match wins over a case-insensitive one; Unicode letters fold too.
    std::string name, season;
    // Name stands first in the text, so taking the first key that folds to name would give upper;
    // the exact key has to win whatever the order. The other key starts with U+00C9 and is asked
    // for with U+00E9, so finding it takes folding beyond ASCII.
    ASSERT_TRUE(decodeRecordBody(R"({"Name": "upper", "name": "exact", "\u00c9t\u00e9": "summer"})", "rec",
                                 [&](const FieldReader& r) -> Status {
                                     VK_TRY(r.text("name", name));
                                     return r.text("\xc3\xa9t\xc3\xa9", season);
                                 }));
    EXPECT_EQ(name, "exact");
    EXPECT_EQ(season, "summer");
    const Json both = Json::parse(R"({"Name": 1})");
    // Comparing addresses shows that findKey returns a pointer to the member inside the object,
    // not to a copy, so it must not be used after that object is gone. A mere prefix such as nam
    // finds nothing.
    EXPECT_EQ(findKey(both, "NAME"), &both["Name"]);
    EXPECT_EQ(findKey(both, "nam"), nullptr);

    // Null empties lists, maps and generic values but leaves texts and numbers alone.
    std::vector<std::string> tags{"x"};
    std::map<std::string, std::string> labels{{"k", "v"}};
    std::optional<Value> meta = Value(Json::object()), any = Value(Json(1));
    std::string id = "r1";
    int64_t seq = 42;
    // The variables all start filled, so that clearing can be told from leaving alone. For labels,
    // null differs from an object: null drops the old entry, while the object in the first test
    // was merged into what was there.
    ASSERT_TRUE(decodeRecordBody(R"({"tags": null, "labels": null, "meta": null, "any": null, "id": null, "seq": null})",
                                 "rec", [&](const FieldReader& r) -> Status {
                                     VK_TRY(r.textList("tags", tags));
                                     VK_TRY(r.textMap("labels", labels));
                                     VK_TRY(r.object("meta", meta));
                                     VK_TRY(r.value("any", any));
                                     VK_TRY(r.text("id", id));
                                     return r.integer("seq", seq);
                                 }));
    EXPECT_TRUE(tags.empty());
    EXPECT_TRUE(labels.empty());
    EXPECT_FALSE(meta.has_value());
    EXPECT_FALSE(any.has_value());
    EXPECT_EQ(id, "r1");
    EXPECT_EQ(seq, 42);

    // A null document decodes as an empty record.
    int calls = 0;
    std::string untouched = "keep";
    // The callback still runs for a null document, exactly once, and finds no fields, so a decoder
    // cannot take being called as proof that there was an object.
    ASSERT_TRUE(decodeRecordBody(" null ", "commands.cliRun", [&](const FieldReader& r) {
        ++calls;
        return r.text("id", untouched);
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(untouched, "keep");
}

// One decode per case, reading one field: the message names the field, its
// type and, for numbers that do not fit, the literal as the input wrote it.
TEST(JsonRecordReader, WrongKindsFail) {
    // read is a std::function because each lambda below has a type of its own; called through it,
    // auto& binds to a const FieldReader.
    struct Case {
        const char* body;
        std::function<Status(const FieldReader&)> read;
        const char* message;
    };
    // The lambdas capture these by reference, so they must be declared before cases and outlive
    // it. The loop checks messages only, not what ends up in these variables.
    std::string s;
    int64_t i = 0;
    bool b = false;
    std::vector<std::string> l;
    std::map<std::string, std::string> m;
    std::optional<Value> o;
    format::Timestamp t;
    // A field's fault names the record by what follows the dot, cliRunEvent, while a wrong kind
    // for the whole body, as with [1], uses the full name. An integer field judges the spelling
    // and not just the worth: 1.0 and 2E+1 are whole numbers but are refused, and
    // 9223372036854775808 is one above the int64 maximum. A wrong element names the element type,
    // string, where a wrong list names []string.
    const Case cases[] = {
        {R"({"s": 1})", [&](auto& r) { return r.text("s", s); },
         "json: cannot unmarshal number into Go struct field cliRunEvent.s of type string"},
        {R"({"i": "7"})", [&](auto& r) { return r.integer("i", i); },
         "json: cannot unmarshal string into Go struct field cliRunEvent.i of type int64"},
        {R"({"f": 1.5})", [&](auto& r) { return r.integer("f", i); },
         "json: cannot unmarshal number 1.5 into Go struct field cliRunEvent.f of type int64"},
        {R"({"f": 1.0})", [&](auto& r) { return r.integer("f", i); },
         "json: cannot unmarshal number 1.0 into Go struct field cliRunEvent.f of type int64"},
        {R"({"f": 2E+1})", [&](auto& r) { return r.integer("f", i); },
         "json: cannot unmarshal number 2E+1 into Go struct field cliRunEvent.f of type int64"},
        {R"({"f": -0.50})", [&](auto& r) { return r.integer("f", i); },
         "json: cannot unmarshal number -0.50 into Go struct field cliRunEvent.f of type int64"},
        {R"({"big": 9223372036854775808})", [&](auto& r) { return r.integer("big", i); },
         "json: cannot unmarshal number 9223372036854775808 into Go struct field cliRunEvent.big of type int64"},
        {R"({"huge": 123456789012345678901234567890})", [&](auto& r) { return r.integer("huge", i); },
         "json: cannot unmarshal number 123456789012345678901234567890 into Go struct field cliRunEvent.huge of "
         "type int64"},
        {R"({"b": "yes"})", [&](auto& r) { return r.boolean("b", b); },
         "json: cannot unmarshal string into Go struct field cliRunEvent.b of type bool"},
        {R"({"l": "a"})", [&](auto& r) { return r.textList("l", l); },
         "json: cannot unmarshal string into Go struct field cliRunEvent.l of type []string"},
        {R"({"le": [1]})", [&](auto& r) { return r.textList("le", l); },
         "json: cannot unmarshal number into Go struct field cliRunEvent.le of type string"},
        {R"({"m": []})", [&](auto& r) { return r.textMap("m", m); },
         "json: cannot unmarshal array into Go struct field cliRunEvent.m of type map[string]string"},
        {R"({"me": {"k": 2}})", [&](auto& r) { return r.textMap("me", m); },
         "json: cannot unmarshal number into Go struct field cliRunEvent.me of type string"},
        {R"({"o": "x"})", [&](auto& r) { return r.object("o", o); },
         "json: cannot unmarshal string into Go struct field cliRunEvent.o of type map[string]interface {}"},
        {R"({"t": 5})", [&](auto& r) { return r.timestamp("t", t); },
         "json: cannot unmarshal number into Go struct field cliRunEvent.t of type time.Time"},
        {R"({"tt": "yesterday"})", [&](auto& r) { return r.timestamp("tt", t); },
         R"(parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": cannot parse "yesterday" as "2006")"},
        {R"({"rules": [{"action": 1}]})",
         [&](auto& r) {
             // A fault inside a nested record carries the inner record's name and then the path
             // from the outside in: cliRule, rules, action. If the element itself is no object, as
             // in the next case, the fault belongs to the outer record's field rules.
             return r.recordList("rules", "commands.cliRule", [&](const FieldReader& e) { return e.text("action", s); });
         },
         "json: cannot unmarshal number into Go struct field cliRule.rules.action of type string"},
        {R"({"rules": ["x"]})",
         [&](auto& r) { return r.recordList("rules", "commands.cliRule", [](const FieldReader&) { return ok(); }); },
         "json: cannot unmarshal string into Go struct field cliRunEvent.rules of type commands.cliRule"},
        {"[1]", [](auto&) { return ok(); }, "json: cannot unmarshal array into Go value of type commands.cliRunEvent"},
    };
    for (const auto& c : cases) {
        auto st = decodeRecordBody(c.body, "commands.cliRunEvent", c.read);
        // error() may be read only when there is no value, so a decode that wrongly succeeds has
        // to end the test here.
        ASSERT_FALSE(st.has_value()) << c.body;
        EXPECT_EQ(st.error().message, c.message) << c.body;
    }
    // The lowest int64 has no positive counterpart, so reading the digits as an int64 first and
    // negating afterwards would overflow on this input.
    ASSERT_TRUE(decodeRecordBody(R"({"neg": -9223372036854775808})", "commands.cliRunEvent",
                                 [&](const FieldReader& r) { return r.integer("neg", i); }));
    EXPECT_EQ(i, INT64_MIN);
    // -0 is an integer literal (the generic value keeps its sign); -0.0 is not.
    i = 5;
    // i starts at 5, so the zero checked below must have been written by the read.
    ASSERT_TRUE(decodeRecordBody(R"({"z": -0})", "commands.cliRunEvent",
                                 [&](const FieldReader& r) { return r.integer("z", i); }));
    EXPECT_EQ(i, 0);
    auto fraction = decodeRecordBody(R"({"z": -0.0})", "commands.cliRunEvent",
                                     [&](const FieldReader& r) { return r.integer("z", i); });
    ASSERT_FALSE(fraction.has_value());
    EXPECT_EQ(fraction.error().message,
              "json: cannot unmarshal number -0.0 into Go struct field cliRunEvent.z of type int64");
    std::optional<Value> any;
    ASSERT_TRUE(decodeRecordBody(R"({"v": {"t": -0}})", "commands.cliRunEvent",
                                 [&](const FieldReader& r) { return r.value("v", any); }));
    EXPECT_EQ(toJson(any->get()), R"({"t":-0})");
}

TEST(JsonRecordReader, ListsOfRecordsKeepLiteralsPerElement) {
    std::vector<std::string> ids;
    int64_t seq = 0;
    auto st = decodeRecordList(R"([{"id":"a","seq":1}, null, {"id":"c","seq":3.0}])", "[]commands.cliRun",
                               [&](const FieldReader& r) -> Status {
                                   // emplace_back adds an entry before the read, so ids counts the
                                   // calls: the null element runs the callback too and leaves its
                                   // entry empty. The third id is stored before its seq fails,
                                   // which is why c is in the list although the decode returns an
                                   // error; what was filled before a fault stays filled.
                                   VK_TRY(r.text("id", ids.emplace_back()));
                                   return r.integer("seq", seq);
                               });
    ASSERT_FALSE(st);
    // The number must be quoted as 3.0 although its value is 3, so the literal has to be the one
    // of the third element and not that of the first seq.
    EXPECT_EQ(st.error().message, "json: cannot unmarshal number 3.0 into Go struct field cliRun.seq of type int64");
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "", "c"}));

    // With no field around it, a wrong element is reported as a Go value of the element type: the
    // list's leading [] is dropped from the name.
    auto wrong = decodeRecordList(R"([{"id":"a"}, "b"])", "[]commands.cliRun", [](const FieldReader&) { return ok(); });
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "json: cannot unmarshal string into Go value of type commands.cliRun");
}

}  // namespace
}  // namespace vk::json

namespace vk::json {
namespace {

// A body is decoded building only the members its record names: the record
// and every fault come out as from the whole parsed value, whatever the
// members the record never reads hold.
TEST(JsonRecordReader, BodiesDecodeAsTheirWholeValue) {
    const std::vector<std::string> bodies = {
        R"({"text":"a","TEXT":"b","Text":"c","text":"d","n":1})",
        R"({"TEXT":"b","Text":"c","tExt":"e"})",
        R"({"te\u0078t":"escaped","num":1.0,"other":[{"x":1e999}]})",
        R"({"num":1.0,"NUM":2})",
        R"({"num":"1"})",
        R"({"junk":[{},{},{"a":[1,2,{"b":null}]}],"list":["x",null],"when":"2024-01-02T03:04:05Z"})",
        R"({"when":"yesterday","list":[1]})",
        R"({"list":[1],"junk":[1,,2]})",
        R"({"nested":{"text":"in","junk":{}},"items":[{"text":"1"},null,{"TEXT":"2"}]})",
        R"({"items":[1]})",
        "{\"text\":\"\xff\",\"j\":\"\\udc00\"}",
        R"([{"text":"a"}])",
        R"("text")",
        "null",
        "{\"text\":\"a\"} x",
    };
    struct Fields {
        std::string text, nested;
        std::optional<int64_t> num;
        std::vector<std::string> list, items;
        format::Timestamp when;
        // Times are compared by their formatted text, so the same instant written with two
        // different offsets counts as different.
        bool operator==(const Fields& o) const {
            return text == o.text && nested == o.nested && num == o.num && list == o.list && items == o.items &&
                   format::formatRFC3339Nano(when) == format::formatRFC3339Nano(o.when);
        }
    };
    auto decoderFor = [](Fields& f) {
        // The returned lambda refers to the caller's Fields without owning it, so that object must
        // outlive the decode. items gets an entry per call of the inner callback, which makes the
        // comparison cover how often it runs as well.
        return [&f](const FieldReader& r) -> Status {
            VK_TRY(r.text("text", f.text));
            VK_TRY(r.optionalInteger("num", f.num));
            VK_TRY(r.textList("list", f.list));
            VK_TRY(r.timestamp("when", f.when));
            VK_TRY(r.record("nested", "nestedRec", [&f](const FieldReader& n) { return n.text("text", f.nested); }));
            return r.recordList("items", "itemRec", [&f](const FieldReader& n) {
                return n.text("text", f.items.emplace_back());
            });
        };
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        Fields fromBody, fromTree;
        const auto decoded = decodeRecordBody(body, "commands.rec", decoderFor(fromBody));
        auto doc = parseDocument(body);
        // decodeRecord takes the literals beside the value because a parsed number has lost its
        // spelling, which the messages quote. A failed parse is turned into a Status so that both
        // routes end in the same type.
        const Status tree = doc ? decodeRecord(doc->value, doc->literals, "commands.rec", decoderFor(fromTree))
                                : Status(std::unexpected(doc.error()));
        // The streamed part is evaluated only if the assertion fails, and then exactly one side
        // holds an error: when decoded has a value, tree's is the one to read.
        ASSERT_EQ(decoded.has_value(), tree.has_value()) << (decoded ? tree.error() : decoded.error()).message;
        // After a failure only the messages are compared; how far each Fields was filled is left
        // open.
        if (decoded) EXPECT_TRUE(fromBody == fromTree);
        else EXPECT_EQ(decoded.error().message, tree.error().message);
    }
}

}  // namespace
}  // namespace vk::json
