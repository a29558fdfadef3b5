/*
 * Checks how YAML and JSON bytes become generic JSON values or typed records, and which exact
 * error text comes back when they do not. Input goes through decodeStructuredData, or
 * decodeStructuredFile for paths, and a StructuredTarget says whether an object, a generic value
 * or a record read through a FieldReader is wanted. Small helpers wrap those calls: decodeObject
 * for generic objects, decodeDoc for records, and yamlRefusal, which needs the same refusal from
 * three targets. The last tests generate cyclic, heavily aliased, badly encoded and very deep YAML
 * and pin the limits at their exact boundaries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "files/structured_input.h"
#include "json/parse.h"
#include "support/temp_dir.h"
#include "text/text.h"

namespace {

using vk::files::decodeStructuredData;
using vk::files::FieldReader;
using vk::Json;
using vk::files::StructuredTarget;

// A failed decode comes back as JSON null, which tests can tell from an object, and error is
// written only in that case. The result starts as a string, so a decode that reported success
// without storing anything would fail the callers' is_object checks.
Json decodeObject(const std::string& bytes, const std::string& ext, std::string* error = nullptr) {
    Json out = "untouched";
    auto st = decodeStructuredData(bytes, ext, StructuredTarget::object(out));
    if (!st) {
        if (error) *error = st.error().message;
        return nullptr;
    }
    return out;
}

TEST(StructuredYaml, ResolvesScalarsLikeTheCoreSchema) {
    // Plain text becomes a number, bool or null only when the whole scalar fits: 0o17 is 1 * 8 + 7
    // = 15, while 0x without digits, 1.2.3 and dates stay text. The words yes and on stay text
    // too, and quotes or a !!str tag keep a value as text whatever it looks like.
    struct Case {
        const char* yaml;
        Json want;
    } cases[] = {
        {"v: 42", 42},
        {"v: -7", -7},
        {"v: 0x1F", 31},
        {"v: 0o17", 15},
        {"v: 1_000", 1000},
        {"v: 1.5", 1.5},
        {"v: 1e3", 1000.0},
        {"v: -.5", -0.5},
        {"v: true", true},
        {"v: FALSE", false},
        {"v: yes", "yes"},
        {"v: on", "on"},
        {"v: ~", nullptr},
        {"v: null", nullptr},
        {"v:", nullptr},
        {"v: \"42\"", "42"},
        {"v: 'true'", "true"},
        {"v: !!str 12", "12"},
        {"v: 2026-01-02", "2026-01-02"},
        {"v: 2026-01-02T10:00:00Z", "2026-01-02T10:00:00Z"},
        {"v: 1.2.3", "1.2.3"},
        {"v: 0x", "0x"},
        {"v: hello world", "hello world"},
        {"v: |\n  line one\n  line two\n", "line one\nline two\n"},
        {"v: >-\n  folded\n  text\n", "folded text"},
        {"v: [1, a, 2.5, null]", Json::array({1, "a", 2.5, nullptr})},
        {"v:\n  b: {c: 1}\n", Json{{"b", {{"c", 1}}}}},
    };
    for (const auto& c : cases) {
        std::string error;
        Json got = decodeObject(c.yaml, ".yaml", &error);
        // Stops the test before got is indexed by key, since a failed decode yields null here, and
        // prints the decoder's message.
        ASSERT_TRUE(got.is_object()) << c.yaml << ": " << error;
        EXPECT_EQ(got["v"], c.want) << c.yaml;
        EXPECT_EQ(got["v"].type(), c.want.type()) << c.yaml;  // 1000 and 1000.0 differ here
    }
    // These sit outside the table because NaN is not equal to itself, so an equality check could
    // not pass for it. The infinities are also checked for sign.
    Json inf = decodeObject("a: .inf\nb: -.Inf\nc: .nan\n", ".yml");
    EXPECT_TRUE(std::isinf(inf["a"].get<double>()) && inf["a"].get<double>() > 0);
    EXPECT_TRUE(std::isinf(inf["b"].get<double>()) && inf["b"].get<double>() < 0);
    EXPECT_TRUE(std::isnan(inf["c"].get<double>()));
}

TEST(StructuredYaml, DocumentShapes) {
    EXPECT_EQ(decodeObject("a: 1\n---\nb: 2\n", ".yaml"), (Json{{"a", 1}}));  // first document only
    // A document holding only a comment counts as an empty mapping, unlike one made only of
    // whitespace, which is refused as empty in the format test below.
    EXPECT_EQ(decodeObject("# nothing but a comment\n", ".yaml"), Json::object());
    // Keys of the top mapping may be numbers or bools and turn into their text. The same kinds of
    // key one level down are errors for this target, as the failure table shows.
    EXPECT_EQ(decodeObject("1: one\ntrue: yes\n", ".yaml"), (Json{{"1", "one"}, {"true", "yes"}}));

    struct Case {
        const char* yaml;
        const char* error;
    } failures[] = {
        {"a:\n  [1, 2]: x\n", "yaml: unmarshal errors:\n  line 2: mapping key of kind !!seq cannot be used in "
                              "map[string]interface {}"},
        {"a:\n  1: x\n", "yaml: unmarshal errors:\n  line 2: mapping key of kind !!int cannot be used in "
                         "map[string]interface {}"},
        {"? {k: v}\n: x\n", "yaml: unmarshal errors:\n  line 1: mapping key of kind !!map cannot be used in "
                            "map[string]interface {}"},
        {"- a\n- b\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into map[string]interface {}"},
        {"just text", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `just text` into "
                      "map[string]interface {}"},
        {"a: 1\nb: 2\na: 3\n", "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 1"},
    };
    for (const auto& c : failures) {
        std::string error;
        EXPECT_TRUE(decodeObject(c.yaml, ".yaml", &error).is_null()) << c.yaml;
        EXPECT_EQ(error, c.error) << c.yaml;
    }
    // For callers that write the mapping back out as JSON, nested non-text
    // keys are reported instead of failing; the rest of the document is kept.
    for (const auto& [yaml, want, flagged] : std::vector<std::tuple<const char*, Json, bool>>{
             {"a:\n  1: x\n", Json{{"a", {{"1", "x"}}}}, true},
             {"a:\n  - {true: x}\n", Json{{"a", {{{"true", "x"}}}}}, true},
             {"1: x\nb: {c: 2}\n", Json{{"1", "x"}, {"b", {{"c", 2}}}}, false},
         }) {
        Json got;
        // Starts as the opposite of the expected answer, so the decoder has to write the flag in
        // both directions. In the third row it starts true and must be cleared, because a numeric
        // key in the top mapping does not count as nested.
        bool nonText = !flagged;
        ASSERT_TRUE(decodeStructuredData(yaml, ".yaml", StructuredTarget::objectAllowingNonTextKeys(got, nonText)))
            << yaml;
        EXPECT_EQ(got, want) << yaml;
        EXPECT_EQ(nonText, flagged) << yaml;
    }

    std::string syntax;
    // Only the start of the message is compared, so the test does not depend on the parser's
    // wording or on the line it reports for the unclosed list.
    decodeObject("a: [1, 2\n", ".yml", &syntax);
    EXPECT_TRUE(syntax.starts_with("yaml: line ")) << syntax;
}

// The extension is matched without regard to case, and an unknown or absent one tries both
// formats. Text that is valid YAML but no mapping, such as two plain words, still ends as an
// unsupported format, with the extension quoted as the caller spelled it. Blank input is reported
// as empty before the format matters, which is why two newlines without an extension do not give
// the unsupported message.
TEST(StructuredData, ChoosesTheFormatByExtensionWithFallback) {
    struct Case {
        const char* bytes;
        const char* ext;
        Json want;           // null: expect the error below
        const char* error;
    } cases[] = {
        {"a: 1", ".YML", Json{{"a", 1}}, nullptr},
        {"{\"a\": 1}", ".Json", Json{{"a", 1.0}}, nullptr},  // JSON numbers are floats
        {"{\"a\": 1}", ".txt", Json{{"a", 1.0}}, nullptr},   // JSON through the fallback
        {"a: 1", "", Json{{"a", 1}}, nullptr},                // YAML through the fallback
        {"a: 1", " .conf ", Json{{"a", 1}}, nullptr},
        {"just words", "", nullptr, "unsupported structured document format \"\""},
        {"[1, 2", ".Txt", nullptr, "unsupported structured document format \".Txt\""},
        {" \n\t\r\n ", ".yaml", nullptr, "structured document is empty"},
        {"\n\n", "", nullptr, "structured document is empty"},
    };
    for (const auto& c : cases) {
        std::string error;
        Json got = decodeObject(c.bytes, c.ext, &error);
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.bytes << " " << c.ext;
            continue;
        }
        EXPECT_EQ(got, c.want) << c.bytes << " " << c.ext << ": " << error;
        // EXPECT_EQ does not stop the loop, so this guard keeps a failed decode, which is null,
        // from being indexed. The type check is needed because 1 and 1.0 compare equal, and only
        // the type shows whether the YAML or the JSON reader produced the value.
        if (got.is_object()) {
            EXPECT_EQ(got["a"].type(), c.want["a"].type()) << c.bytes << " " << c.ext;
        }
    }
    std::string jsonError;
    // The same bytes decode through the YAML fallback in the table above, so an error here shows
    // that the fallback is not used for .json. The message must also be the JSON reader's own, not
    // the one for unknown formats.
    decodeObject("a: 1", ".json", &jsonError);  // a .json file is read as JSON only
    EXPECT_FALSE(jsonError.empty());
    EXPECT_FALSE(jsonError.starts_with("unsupported"));
}

// The extension runs from the last dot of the final path component and keeps its case. Both slash
// and backslash end a directory name, so the dot in conf.d is not taken for an extension on either
// kind of path.
TEST(StructuredData, PathExtension) {
    using vk::files::pathExtension;
    EXPECT_EQ(pathExtension("policy.YML"), ".YML");
    EXPECT_EQ(pathExtension("dir/policy.tar.json"), ".json");
    EXPECT_EQ(pathExtension("conf.d/policy"), "");
    EXPECT_EQ(pathExtension("conf.d\\policy"), "");
    EXPECT_EQ(pathExtension("policy"), "");
}

// A record with every kind of field the readers offer.
struct Rule {
    std::string action;
};
struct Settings {
    std::string host;
};
// The starting values are chosen to be noticed: a key that is absent or null must leave "keep" and
// -1 in place. The optionals separate an absent key from one that is present with false or 0.
struct Doc {
    std::string name = "keep";
    int64_t count = -1;
    std::optional<bool> enabled;
    std::optional<int64_t> timeout;
    std::vector<std::string> tags;
    std::map<std::string, std::string> headers;
    std::optional<vk::json::Value> extra;
    Settings settings;
    std::vector<Rule> rules;
};

// Reads the fields in a fixed order and returns at the first failure, so fields read before it may
// already be stored in doc. Keys that are not asked for, such as unknown in the test below, cause
// no error. The callback holds doc by reference, so doc must live until the decode returns.
vk::Status decodeDoc(const std::string& bytes, const std::string& ext, Doc& doc) {
    return decodeStructuredData(bytes, ext, StructuredTarget::record("cliDoc", [&doc](const FieldReader& f) -> vk::Status {
        if (auto st = f.text("name", doc.name); !st) return st;
        if (auto st = f.integer("count", doc.count); !st) return st;
        if (auto st = f.optionalBoolean("enabled", doc.enabled); !st) return st;
        if (auto st = f.optionalInteger("timeout_seconds", doc.timeout); !st) return st;
        if (auto st = f.textList("tags", doc.tags); !st) return st;
        if (auto st = f.textMap("headers", doc.headers); !st) return st;
        if (auto st = f.value("extra", doc.extra); !st) return st;
        // The nested reader looks up keys inside settings. The type name given here appears in
        // errors, together with the path: a bad host in JSON is reported as
        // cliSettings.settings.host.
        if (auto st = f.record("settings", "cliSettings", [&doc](const FieldReader& s) { return s.text("host", doc.settings.host); });
            !st)
            return st;
        // The callback runs once for each list element. The new Rule has to be appended first,
        // because back() must refer to the element being read and the field is written straight
        // into it.
        return f.recordList("rules", "cliRule", [&doc](const FieldReader& r) {
            doc.rules.emplace_back();
            return r.text("action", doc.rules.back().action);
        });
    }));
}

// Both documents must fill the same Doc although they are spelled differently. The JSON keys NAME,
// Enabled and HOST match without regard to case, and YAML's no is accepted for a bool field even
// though a generic decode leaves yes as text. A null inside the string map becomes an empty string
// instead of dropping the key.
TEST(StructuredRecord, DecodesDeclaredKeysFromBothFormats) {
    const std::string yaml =
        "name: billing\ncount: 3\nenabled: no\ntimeout_seconds: 0\ntags: [a, b]\nheaders: {X-Key: v, Empty: }\n"
        "extra: {n: 1, d: 2026-01-02}\nsettings:\n  host: h.example\nrules:\n  - action: read\n  - action: write\n"
        "unknown: ignored\n";
    const std::string json =
        R"({"NAME": "billing", "count": 3, "Enabled": false, "timeout_seconds": 0, "tags": ["a", "b"],)"
        R"( "headers": {"X-Key": "v", "Empty": null}, "extra": {"n": 1, "d": "2026-01-02"},)"
        R"( "settings": {"HOST": "h.example"}, "rules": [{"action": "read"}, {"action": "write"}], "unknown": 1})";
    for (const auto& [bytes, ext] : {std::pair{yaml, ".yaml"}, std::pair{json, ".json"}}) {
        Doc doc;
        auto st = decodeDoc(bytes, ext, doc);
        ASSERT_TRUE(st) << ext << ": " << st.error().message;
        EXPECT_EQ(doc.name, "billing") << ext;
        EXPECT_EQ(doc.count, 3) << ext;
        EXPECT_EQ(doc.enabled, std::optional<bool>(false)) << ext;
        // A timeout of 0 must arrive as a set optional holding 0; an empty optional would mean
        // that the key was absent.
        EXPECT_EQ(doc.timeout, std::optional<int64_t>(0)) << ext;
        EXPECT_EQ(doc.tags, (std::vector<std::string>{"a", "b"})) << ext;
        EXPECT_EQ(doc.headers, (std::map<std::string, std::string>{{"Empty", ""}, {"X-Key", "v"}})) << ext;
        ASSERT_TRUE(doc.extra) << ext;
        // The YAML date is unquoted, yet it must come out as the same text as the quoted JSON
        // string, not as some date form.
        EXPECT_EQ(doc.extra->get()["d"], "2026-01-02") << ext;
        EXPECT_EQ(doc.settings.host, "h.example") << ext;
        ASSERT_EQ(doc.rules.size(), 2u) << ext;
        EXPECT_EQ(doc.rules[1].action, "write") << ext;
    }
}

// The two formats differ on purpose in this table. YAML keys match exactly, so NAME leaves the
// default, while JSON keys ignore case. YAML reads 123 into a text field and 7.0 into an integer
// field, whereas JSON refuses a number for text. Neither takes a quoted "5" as an integer.
TEST(StructuredRecord, KeyMatchingAndKinds) {
    struct Case {
        const char* bytes;
        const char* ext;
        const char* error;  // nullptr: decodes
        std::string name;
        int64_t count;
    } cases[] = {
        {"NAME: x", ".yaml", nullptr, "keep", -1},    // YAML keys match exactly
        {"{\"NaMe\": \"x\"}", ".json", nullptr, "x", -1},
        {"name: 123", ".yaml", nullptr, "123", -1},   // any YAML scalar reads as text
        {"name: null\ncount: ~", ".yaml", nullptr, "keep", -1},
        {"{\"name\": null}", ".json", nullptr, "keep", -1},
        {"count: 7.0", ".yaml", nullptr, "keep", 7},
        {"count: \"5\"", ".yaml", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `5` into int64", "", 0},
        {"name: [a]", ".yaml", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string", "", 0},
        {"enabled: maybe", ".yaml", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `maybe` into bool",
         "", 0},
        {"settings: text", ".yaml", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `text` into cliSettings", "",
         0},
        {"{\"name\": 5}", ".json", "json: cannot unmarshal number into Go struct field cliDoc.name of type string",
         "", 0},
        {"{\"count\": \"5\"}", ".json",
         "json: cannot unmarshal string into Go struct field cliDoc.count of type int64", "", 0},
        {"{\"count\": 1.5}", ".json",
         "json: cannot unmarshal number 1.5 into Go struct field cliDoc.count of type int64", "", 0},
        {"{\"settings\": {\"host\": true}}", ".json",
         "json: cannot unmarshal bool into Go struct field cliSettings.settings.host of type string", "", 0},
        {"{\"tags\": \"a\"}", ".json",
         "json: cannot unmarshal string into Go struct field cliDoc.tags of type []string", "", 0},
        {"[1]", ".json", "json: cannot unmarshal array into Go value of type cliDoc", "", 0},
        {"- 1", ".yaml", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into cliDoc", "", 0},
    };
    for (const auto& c : cases) {
        // A fresh Doc for each row keeps values from an earlier row from hiding a field that was
        // not written.
        Doc doc;
        auto st = decodeDoc(c.bytes, c.ext, doc);
        // Rows with an error compare only the message; their name and count entries are fillers
        // that are never looked at.
        if (c.error) {
            ASSERT_FALSE(st) << c.bytes;
            EXPECT_EQ(st.error().message, c.error) << c.bytes;
            continue;
        }
        ASSERT_TRUE(st) << c.bytes << ": " << st.error().message;
        EXPECT_EQ(doc.name, c.name) << c.bytes;
        EXPECT_EQ(doc.count, c.count) << c.bytes;
    }
}

TEST(StructuredFile, WrapsErrorsWithThePath) {
    const vk::testing::TempDir tmp("vk-structured");
    const std::filesystem::path dir = tmp.path();
    std::filesystem::create_directories(dir / "conf.d");
    // Each temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before it is decoded below.
    std::ofstream(dir / "blank.yaml") << "  \n\n";
    std::ofstream(dir / "conf.d" / "policy") << "name: from-yaml\n";
    std::ofstream(dir / "policy.txt") << R"({"name": "from-json"})";

    Json out;
    const std::string blank = (dir / "blank.yaml").string();
    // Spaces around the path are dropped before the file is opened, and the message quotes the
    // trimmed path.
    auto st = vk::files::decodeStructuredFile(" " + blank + " ", StructuredTarget::object(out));
    ASSERT_FALSE(st);
    // The path is quoted: a Windows path's backslashes come out doubled.
    EXPECT_EQ(st.error().message, "failed to decode " + vk::text::quote(blank) + ": structured document is empty");

    // A path of nothing but spaces is refused as empty, without the prefix that names a file.
    st = vk::files::decodeStructuredFile("  ", StructuredTarget::object(out));
    EXPECT_EQ(st.error().message, "file path cannot be empty");

    const std::string missing = (dir / "missing.yaml").string();
    st = vk::files::decodeStructuredFile(missing, StructuredTarget::object(out));
    EXPECT_EQ(st.error().message,
              "failed to read file " + vk::text::quote(missing) + ": open " + missing + ": no such file or directory");

    // Neither name has a known extension: conf.d/policy has none at all and policy.txt has an
    // unknown one. Both formats therefore have to be reached through the fallback for files as
    // well.
    for (const char* name : {"conf.d/policy", "policy.txt"}) {
        st = vk::files::decodeStructuredFile((dir / name).string(), StructuredTarget::object(out));
        ASSERT_TRUE(st) << name << ": " << st.error().message;
        EXPECT_TRUE(out["name"].get<std::string>().starts_with("from-")) << name;
    }
}

}  // namespace

namespace {

// A JSON file and a JSON answer go through the same reader: same values, same
// rules for null and for a float literal in an integer field.
TEST(StructuredRecord, FilesAndAnswersShareOneReader) {
    // Null must empty the list, and 1.0 must then fail as an integer. The JSON reader judges the
    // literal as written, although its value is whole; the YAML reader accepts 7.0 for an integer
    // in the table above.
    const std::string body = R"({"l": null, "n": 1.0})";
    struct Got {
        // The list starts with an entry so that being emptied by null can be told from never being
        // touched.
        std::vector<std::string> list{"before"};
        int64_t n = 0;
        std::string error;
    };
    auto read = [](Got& got) {
        // The list is read before the integer, since the integer fails and ends the read. The
        // returned callback refers to got, which must outlive the decode.
        return [&got](const FieldReader& f) -> vk::Status {
            VK_TRY(f.textList("l", got.list));
            return f.integer("n", got.n);
        };
    };
    Got fromFile, fromAnswer;
    auto fileStatus = decodeStructuredData(body, ".json", StructuredTarget::record("cliDoc", read(fromFile)));
    // The name passed here carries a commands. prefix, but the error must still say cliDoc.n, just
    // as it does for the file.
    auto answerStatus = vk::json::decodeRecordBody(body, "commands.cliDoc", read(fromAnswer));
    ASSERT_FALSE(fileStatus);
    ASSERT_FALSE(answerStatus);
    EXPECT_EQ(fileStatus.error().message,
              "json: cannot unmarshal number 1.0 into Go struct field cliDoc.n of type int64");
    EXPECT_EQ(answerStatus.error().message, fileStatus.error().message);
    EXPECT_TRUE(fromFile.list.empty());
    EXPECT_TRUE(fromAnswer.list.empty());
}

}  // namespace

namespace {

// Hostile YAML: each document decodes into a generic object, into a generic
// value and into a record, and all three refuse it with the same message.
std::string yamlRefusal(const std::string& yaml) {
    std::vector<std::string> errors;
    Json object, value;
    // The order fixes what the indexes below mean: 0 is the object, 1 the generic value, 2 the
    // record. The record asks only for spec, yet many of the documents have their fault under
    // another key, so a refusal has to cover the whole document and not just the fields that are
    // read.
    for (const auto& target :
         {StructuredTarget::object(object), StructuredTarget::value(value),
          StructuredTarget::record("cliHostile", [](const FieldReader& f) -> vk::Status {
              std::optional<vk::json::Value> spec;
              return f.value("spec", spec);
          })}) {
        auto st = decodeStructuredData(yaml, ".yaml", target);
        // An accepted document adds a marker in place of a message, so it fails the comparison in
        // the calling test and keeps the three indexes aligned.
        errors.push_back(st ? "accepted" : st.error().message);
    }
    EXPECT_EQ(errors[1], errors[0]) << "value target";
    EXPECT_EQ(errors[2], errors[0]) << "record target";
    return errors[0];
}

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// k aliases of an anchored list of `size` nodes (the list and size - 1 items).
std::string aliasedList(size_t size, size_t k) {
    // The size must be at least 2, because size - 2 is unsigned and would wrap. For size 100 this
    // writes 98 items with commas and one without: 99 items, plus the list itself, make 100 nodes.
    std::string yaml = "a: &a [" + repeated("x, ", size - 2) + "x]\nb: [";
    for (size_t i = 0; i < k; ++i) yaml += i ? ", *a" : "*a";
    return yaml + "]\n";
}

// Nine-fold aliases nested `levels` deep.
std::string aliasBomb(int levels) {
    std::string yaml = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    // Level i stands on line i + 1 and lists the previous level nine times. The text grows by one
    // line per level while the expanded content grows ninefold: two levels already hold 9 * 9 * 9
    // = 729 strings under l2.
    for (int i = 1; i <= levels; ++i) {
        const std::string prev = "*l" + std::to_string(i - 1);
        yaml += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + repeated(prev + ", ", 8) + prev + "]\n";
    }
    return yaml;
}

TEST(StructuredYamlHostile, AliasesInsideTheirOwnAnchorAreRefused) {
    struct Case {
        std::string yaml;
        std::string error;
    } cases[] = {
        {"&a [*a]\n", "yaml: line 1: anchor 'a' value contains itself"},
        {"name: &n x\nspec: &s\n  self: *s\n", "yaml: line 3: anchor 's' value contains itself"},
        {"spec: &s {rules: [{deep: [*s]}]}\n", "yaml: line 1: anchor 's' value contains itself"},
        {"spec:\n  - &i\n    - *i\n", "yaml: line 3: anchor 'i' value contains itself"},
        // the cycle wins over a duplicate key
        {"spec: &s\n  k: 1\n  k: 2\n  self: *s\n", "yaml: line 4: anchor 's' value contains itself"},
    };
    for (const auto& c : cases) EXPECT_EQ(yamlRefusal(c.yaml), c.error) << c.yaml;

    // An alias to a finished anchor, also one redefined inside, is fine.
    EXPECT_EQ(decodeObject("a: &x [1]\nb: &y {c: *x}\nd: *y\n", ".yaml"),
              (Json{{"a", {1}}, {"b", {{"c", {1}}}}, {"d", {{"c", {1}}}}}));
    // The inner &s takes over the name and is complete once its scalar 1 is read, so *s means that
    // 1 and not the list still being built. The result is therefore [1, 1].
    EXPECT_EQ(decodeObject("spec: &s [&s 1, *s]\n", ".yaml"), (Json{{"spec", {1, 1}}}));
    // Duplicate keys are still found once, where the mapping stands.
    EXPECT_EQ(yamlRefusal("a: &m {k: 1, k: 2}\nb: *m\n"),
              "yaml: unmarshal errors:\n  line 1: mapping key \"k\" already defined at line 1");
}

TEST(StructuredYamlHostile, ExcessiveAliasingIsRefusedBeforeExpanding) {
    EXPECT_EQ(yamlRefusal(aliasBomb(6)), "yaml: line 4: document contains excessive aliasing");
    EXPECT_EQ(yamlRefusal(aliasBomb(7)), "yaml: line 4: document contains excessive aliasing");
    EXPECT_EQ(yamlRefusal(aliasBomb(40)), "yaml: line 4: document contains excessive aliasing");
    // Two levels expand 81-fold: still under the limit.
    Json two = decodeObject(aliasBomb(2), ".yaml");
    ASSERT_TRUE(two.is_object());
    EXPECT_EQ(two["l2"].size(), 9u);
    EXPECT_EQ(two["l2"][8][8][8], "lol");

    // The limit is counted as the decoder counts it: every node decoded,
    // and those decoded through an alias. Up to 400,000 decodes, 99% may come
    // through aliases; beyond, the share falls towards 10% at 4,000,000.
    struct Boundary {
        size_t size, lastAccepted;
    } boundaries[] = {{1000, 110}, {100, 3965}};
    // With size 1000 and 110 aliases, 110,000 nodes come through aliases. The root, two keys, two
    // lists, 999 items and the 110 aliases themselves add 1,114, giving 98.997%. One more alias
    // gives 111,000 of 112,115, or 99.005%, and is refused. With size 100 and 3,965 aliases the
    // total is 400,569, just past 400,000, so that row tests the falling part of the limit.
    for (const auto& b : boundaries) {
        Json got = decodeObject(aliasedList(b.size, b.lastAccepted), ".yaml");
        ASSERT_TRUE(got.is_object()) << b.size;
        EXPECT_EQ(got["b"].size(), b.lastAccepted);
        EXPECT_EQ(got["b"].back().size(), b.size - 1);
        EXPECT_EQ(yamlRefusal(aliasedList(b.size, b.lastAccepted + 1)),
                  "yaml: line 2: document contains excessive aliasing")
            << b.size;
    }
}

TEST(StructuredYamlHostile, ControlCharactersAndInvalidUTF8AreRefused) {
    // The texts are std::string with explicit lengths where they contain NUL, since a plain C
    // string would end there. Some literals are split in two because a hex escape takes in the hex
    // digits that follow it. For the line numbers, CR LF counts as one break and so does a lone
    // CR.
    struct Case {
        std::string yaml;
        std::string error;
    } cases[] = {
        {std::string("name: p1\0evil\n", 14), "yaml: line 1: control characters are not allowed"},
        {std::string("name: x\ntags: [\"a\0b\"]\n", 22), "yaml: line 2: control characters are not allowed"},
        {"name: p\xff\xfe" "1\n", "yaml: line 1: invalid leading UTF-8 octet"},
        {"name: x\r\ndescription: y\r\nz: \x1b]0;t\x07\n", "yaml: line 3: control characters are not allowed"},
        {"a: 1\rb: \x7f\n", "yaml: line 2: control characters are not allowed"},      // DEL, after a lone CR
        {"a: \xc2\x9b" "2J\n", "yaml: line 1: control characters are not allowed"},    // C1 CSI
        {"a: \xef\xbf\xbe\n", "yaml: line 1: control characters are not allowed"},     // U+FFFE
        {"a: \x0c\n", "yaml: line 1: control characters are not allowed"},             // form feed
        {"a: \xc3\x28\n", "yaml: line 1: invalid trailing UTF-8 octet"},
        {"a: \xc0\xaf\n", "yaml: line 1: invalid length of a UTF-8 sequence"},
        {"a: \xed\xa0\x80\n", "yaml: line 1: invalid Unicode character"},
        {"a: \xf4\x90\x80\x80\n", "yaml: line 1: invalid Unicode character"},
        {"a: b\n\n# \xe2\x82", "yaml: line 3: incomplete UTF-8 octet sequence"},
        {"a: 1\n---\nb: \x01\n", "yaml: line 3: control characters are not allowed"},  // anywhere in the file
        // UTF-16 after its byte order mark
        {std::string("\xff\xfe" "a\0:\0 \0\x01\0", 10), "yaml: line 1: control characters are not allowed"},
        {std::string("\xfe\xff\0a\xdc\x00", 6), "yaml: line 1: unexpected low surrogate area"},
    };
    for (const auto& c : cases) EXPECT_EQ(yamlRefusal(c.yaml), c.error) << c.yaml;

    // Tab, NEL, a byte order mark, any printable character and escapes that
    // stand for control characters are fine.
    struct Accepted {
        std::string yaml;
        Json want;
    } accepted[] = {
        {"a:\tb\tc\n", Json{{"a", "b\tc"}}},
        {"a: x\xc2\x85y\n", Json{{"a", "x\xc2\x85y"}}},
        {"\xef\xbb\xbf" "a: \xe2\x9c\x93 \xf0\x9f\x98\x80\n", Json{{"a", "\xe2\x9c\x93 \xf0\x9f\x98\x80"}}},
        {"a: \"\\e[2J\\0\"\n", Json{{"a", std::string("\x1b[2J\0", 5)}}},
        {std::string("\xff\xfe" "a\0:\0 \0\xe9\0", 10), Json{{"a", "\xc3\xa9"}}},
    };
    for (const auto& c : accepted) {
        std::string error;
        EXPECT_EQ(decodeObject(c.yaml, ".yaml", &error), c.want) << c.yaml << ": " << error;
    }
    // Without an extension a NUL fails both readers.
    EXPECT_EQ(yamlRefusal(std::string("a: \0", 4)), "yaml: line 1: control characters are not allowed");
    std::string error;
    // With the fallback in use, the reader's own complaint about the control character is replaced
    // by the general message about the format.
    decodeObject(std::string("a: \0", 4), "", &error);
    EXPECT_EQ(error, "unsupported structured document format \"\"");
}

TEST(StructuredYamlHostile, NestingIsReadToTheJSONLimit) {
    constexpr size_t kLimit = vk::json::kMaxNestingDepth;
    // Follows the first element down and counts lists that are not empty: [[x]] gives 2, but [[]]
    // gives 1. The loop avoids recursion on values that are nested up to the limit.
    auto depthOf = [](const Json& v) {
        size_t depth = 0;
        for (const Json* at = &v; at->is_array() && !at->empty(); at = &(*at)[0]) ++depth;
        return depth;
    };
    // Block and flow lists, at the limit and one past it. (Deep flow
    // collections cost the parser time in proportion to their depth for
    // every token, so the flow shapes are read once each.)
    const std::string block = "spec:\n  " + repeated("- ", kLimit - 1) + "x\n";
    // One list on its own, kLimit - 3 more and the flow list [x] make kLimit - 1 lists. The root
    // mapping is the remaining level, so the document sits exactly at the limit.
    const std::string blockInMapping = "name: deep\nspec:\n  - " + repeated("- ", kLimit - 3) + "[x]\n";
    for (const auto& [yaml, line] : {std::pair{block, 2}, std::pair{blockInMapping, 3}}) {
        Json got = decodeObject(yaml, ".yaml");
        ASSERT_TRUE(got.is_object());
        EXPECT_EQ(depthOf(got["spec"]), kLimit - 1);
        // Inserting one more dash before the first one adds a single level without adding a line,
        // so the error is expected on the line that holds the lists.
        EXPECT_EQ(yamlRefusal(std::string(yaml).insert(yaml.find("- "), "- ")),
                  "yaml: line " + std::to_string(line) + ": exceeded max depth");
    }
    // Builds n nested lists: n - 1 opening brackets around [x]. The root mapping adds a level, so
    // n = kLimit - 1 just fits and n = kLimit is one too deep.
    const auto flow = [&](size_t n) { return "spec: " + repeated("[", n - 1) + "[x]" + repeated("]", n - 1) + "\n"; };
    Json got = decodeObject(flow(kLimit - 1), ".yaml");
    ASSERT_TRUE(got.is_object());
    EXPECT_EQ(depthOf(got["spec"]), kLimit - 1);
    std::string error;
    decodeObject(flow(kLimit), ".yml", &error);
    EXPECT_EQ(error, "yaml: line 1: exceeded max depth");

    // Depth counts through aliases as well.
    const std::string anchored = "a: &a\n  " + repeated("- ", kLimit - 2) + "[]\n";
    Json fits = decodeObject(anchored + "b: *a\n", ".yaml");
    ASSERT_TRUE(fits.is_object());
    EXPECT_EQ(depthOf(fits["b"]), kLimit - 2);  // the innermost list is empty
    EXPECT_EQ(yamlRefusal(anchored + "b: [*a]\n"), "yaml: line 3: exceeded max depth");
    // Past the depth yaml-cpp reads, anchors and syntax errors still work.
    EXPECT_EQ(yamlRefusal("a: " + repeated("[", 600) + "*nowhere" + repeated("]", 600) + "\n"),
              "yaml: line 1: the referenced anchor is not defined");
    EXPECT_EQ(yamlRefusal("a: &s " + repeated("[", 600) + "*s" + repeated("]", 600) + "\n"),
              "yaml: line 1: anchor 's' value contains itself");
    // The closing brace does not match the open lists. Only the line prefix is checked, which
    // leaves the wording of the syntax error open.
    EXPECT_TRUE(yamlRefusal("a: " + repeated("[", 600) + "}\n").starts_with("yaml: line 1: "));
}

}  // namespace
