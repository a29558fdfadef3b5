#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "files/structured_input.h"
#include "support/temp_dir.h"

namespace {

using vk::files::decodeStructuredData;
using vk::files::FieldReader;
using vk::Json;
using vk::files::StructuredTarget;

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
        ASSERT_TRUE(got.is_object()) << c.yaml << ": " << error;
        EXPECT_EQ(got["v"], c.want) << c.yaml;
        EXPECT_EQ(got["v"].type(), c.want.type()) << c.yaml;  // 1000 and 1000.0 differ here
    }
    Json inf = decodeObject("a: .inf\nb: -.Inf\nc: .nan\n", ".yml");
    EXPECT_TRUE(std::isinf(inf["a"].get<double>()) && inf["a"].get<double>() > 0);
    EXPECT_TRUE(std::isinf(inf["b"].get<double>()) && inf["b"].get<double>() < 0);
    EXPECT_TRUE(std::isnan(inf["c"].get<double>()));
}

TEST(StructuredYaml, DocumentShapes) {
    EXPECT_EQ(decodeObject("a: 1\n---\nb: 2\n", ".yaml"), (Json{{"a", 1}}));  // first document only
    EXPECT_EQ(decodeObject("# nothing but a comment\n", ".yaml"), Json::object());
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
        bool nonText = !flagged;
        ASSERT_TRUE(decodeStructuredData(yaml, ".yaml", StructuredTarget::objectAllowingNonTextKeys(got, nonText)))
            << yaml;
        EXPECT_EQ(got, want) << yaml;
        EXPECT_EQ(nonText, flagged) << yaml;
    }

    std::string syntax;
    decodeObject("a: [1, 2\n", ".yml", &syntax);
    EXPECT_TRUE(syntax.starts_with("yaml: line ")) << syntax;
}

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
        if (got.is_object()) {
            EXPECT_EQ(got["a"].type(), c.want["a"].type()) << c.bytes << " " << c.ext;
        }
    }
    std::string jsonError;
    decodeObject("a: 1", ".json", &jsonError);  // a .json file is read as JSON only
    EXPECT_FALSE(jsonError.empty());
    EXPECT_FALSE(jsonError.starts_with("unsupported"));
}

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
struct Doc {
    std::string name = "keep";
    int64_t count = -1;
    std::optional<bool> enabled;
    std::optional<int64_t> timeout;
    std::vector<std::string> tags;
    std::map<std::string, std::string> headers;
    std::optional<Json> extra;
    Settings settings;
    std::vector<Rule> rules;
};

vk::Status decodeDoc(const std::string& bytes, const std::string& ext, Doc& doc) {
    return decodeStructuredData(bytes, ext, StructuredTarget::record("cliDoc", [&doc](const FieldReader& f) -> vk::Status {
        if (auto st = f.text("name", doc.name); !st) return st;
        if (auto st = f.integer("count", doc.count); !st) return st;
        if (auto st = f.optionalBoolean("enabled", doc.enabled); !st) return st;
        if (auto st = f.optionalInteger("timeout_seconds", doc.timeout); !st) return st;
        if (auto st = f.textList("tags", doc.tags); !st) return st;
        if (auto st = f.textMap("headers", doc.headers); !st) return st;
        if (auto st = f.value("extra", doc.extra); !st) return st;
        if (auto st = f.record("settings", "cliSettings", [&doc](const FieldReader& s) { return s.text("host", doc.settings.host); });
            !st)
            return st;
        return f.recordList("rules", "cliRule", [&doc](const FieldReader& r) {
            doc.rules.emplace_back();
            return r.text("action", doc.rules.back().action);
        });
    }));
}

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
        EXPECT_EQ(doc.timeout, std::optional<int64_t>(0)) << ext;
        EXPECT_EQ(doc.tags, (std::vector<std::string>{"a", "b"})) << ext;
        EXPECT_EQ(doc.headers, (std::map<std::string, std::string>{{"Empty", ""}, {"X-Key", "v"}})) << ext;
        ASSERT_TRUE(doc.extra) << ext;
        EXPECT_EQ((*doc.extra)["d"], "2026-01-02") << ext;
        EXPECT_EQ(doc.settings.host, "h.example") << ext;
        ASSERT_EQ(doc.rules.size(), 2u) << ext;
        EXPECT_EQ(doc.rules[1].action, "write") << ext;
    }
}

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
        Doc doc;
        auto st = decodeDoc(c.bytes, c.ext, doc);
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
    std::ofstream(dir / "blank.yaml") << "  \n\n";
    std::ofstream(dir / "conf.d" / "policy") << "name: from-yaml\n";
    std::ofstream(dir / "policy.txt") << R"({"name": "from-json"})";

    Json out;
    const std::string blank = (dir / "blank.yaml").string();
    auto st = vk::files::decodeStructuredFile(" " + blank + " ", StructuredTarget::object(out));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "failed to decode \"" + blank + "\": structured document is empty");

    st = vk::files::decodeStructuredFile("  ", StructuredTarget::object(out));
    EXPECT_EQ(st.error().message, "file path cannot be empty");

    const std::string missing = (dir / "missing.yaml").string();
    st = vk::files::decodeStructuredFile(missing, StructuredTarget::object(out));
    EXPECT_EQ(st.error().message,
              "failed to read file \"" + missing + "\": open " + missing + ": no such file or directory");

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
    const std::string body = R"({"l": null, "n": 1.0})";
    struct Got {
        std::vector<std::string> list{"before"};
        int64_t n = 0;
        std::string error;
    };
    auto read = [](Got& got) {
        return [&got](const FieldReader& f) -> vk::Status {
            VK_TRY(f.textList("l", got.list));
            return f.integer("n", got.n);
        };
    };
    Got fromFile, fromAnswer;
    auto fileStatus = decodeStructuredData(body, ".json", StructuredTarget::record("cliDoc", read(fromFile)));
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
