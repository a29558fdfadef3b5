// The differential test against Go's standard library. The program's own
// primitives and the reference program tests/goref (built from Go's
// standard library by the build, never part of the product) get the same
// inputs: first a fixed table of tricky cases, then seeded random ones from
// grammar-aware generators (generators.h). A primitive fails on its first
// difference, with the input shown.
//
// Covered primitives (C++ <-> Go):
//   json.value      json::parseJson + format::formatValue   <-> json.Unmarshal into interface{}, fmt %v (%s of texts)
//   json.marshal    json::toJson (compact, indented) and json::reencodeJson
//                                                            <-> json.Marshal, json.MarshalIndent(v, "", "  ")
//   json.record     json::decodeRecordBody + JsonWriter      <-> json.Unmarshal into a struct, json.Marshal of it
//   json.string     json::appendJsonString                   <-> json.Marshal of a string
//   float           format::formatFloat, json::appendJsonNumber <-> fmt %v of a float64, json.Marshal of it
//   quote           text::quote                              <-> fmt %q of a string (strconv.Quote)
//   quote.byte      cli::quoteShorthand                      <-> fmt %q of a byte
//   parse.int       cli::parseInteger                        <-> strconv.ParseInt(s, 0, 64), fmt %d
//   parse.bool      cli::parseBoolean                        <-> strconv.ParseBool
//   duration.parse  cli::parseDuration + formatDuration      <-> time.ParseDuration, Duration.String
//   duration.string cli::formatDuration                      <-> Duration.String
//   time.rfc3339    format::parseRFC3339 + formatRFC3339Nano/formatRFC3339
//                                                            <-> time.Parse(time.RFC3339), Format(RFC3339Nano/RFC3339)
//   url.parse       client::parseURL + URL::str              <-> url.Parse, URL.String
//   url.resolve     client::resolveReference                 <-> URL.ResolveReference
//   url.build       client::Client::buildURL                 <-> Parse, ResolveReference, Query().Add, Values.Encode
//                   (a password in a refused endpoint is shown as xxxxx on both sides:
//                   the program never prints it)
//   url.pathescape  client::pathEscape                       <-> url.PathEscape
//   url.queryescape client::queryEscape                      <-> url.QueryEscape
//   url.encode      client::encodeQuery                      <-> url.Values.Encode
// The program has no float flag, so strconv.ParseFloat is reached only
// through the JSON decoder (numbers out of range, their messages).
//
// Modes:
//   CI (ctest entry godiff): VK_GODIFF_CASES random cases per primitive,
//   2000 by default, a few seconds in all.
//   Long runs: VK_GODIFF_CASES=1000000 build/godiff_tests, with
//   VK_GODIFF_SEED=N for another sequence (the seed in use is printed).
// Without Go at build time every test is skipped with a notice.
//
// Go 1.22 changed how the JSON encoder writes the backspace and form feed
// characters ("\b" and "\f" instead of "\u0008" and "\u000c"); the program
// writes the newer form. Against an older Go, inputs that carry either
// character are left out of the encoder checks (see olderEscapes).
// The program reads times as Go's strict RFC 3339 check of JSON times
// (Go 1.20 and later) does: a two-digit hour, a "." before the fraction, zone
// offsets below 24 hours and 60 minutes. Go releases differ there (1.19 takes
// all of these, and words some failures by the wrong part of the text): such
// inputs are left out of the time check (releaseDependentTime).
//
// Known and left out: an object that spells one key twice in different
// letter cases ("id" and "ID") fills a record field from the later one in
// Go, from the exact spelling in the program (the decoded object does not
// keep document order); the record generator writes each key once. For the
// same reason, of two wrong values in one record Go names the first in the
// document, the program the first its decoder reads: record documents carry
// at most one. A number beyond float64 (1e400) inside a record is worded by Go
// with the field that holds it ("Go struct field rec.meta of type float64",
// nothing at all under an unknown key); the program refuses the document
// while parsing it ("Go value of type float64"): record documents carry none.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/duration.h"
#include "cli/values.h"
#include "client/client.h"
#include "client/url.h"
#include "format/go_format.h"
#include "format/timestamp.h"
#include "generators.h"
#include "go_reference.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "json/record_reader.h"
#include "json/reencode.h"
#include "text/text.h"

namespace vk::godiff {
namespace {

using Args = std::vector<std::string>;
using Ours = std::function<Answer(const Args&)>;

Answer fromStatus(const Error& e) { return errAnswer(e.message); }

// ---- The program's side of every operation. ----

Answer jsonValue(const Args& a) {
    auto v = json::parseJson(a[0]);
    if (!v) return fromStatus(v.error());
    return okAnswer(format::formatValue(*v));
}

Answer jsonMarshal(const Args& a) {
    auto v = json::parseJson(a[0]);
    if (!v) return fromStatus(v.error());
    const std::string compact = json::toJson(*v);
    // The one-pass re-encoding must give the same bytes whenever it answers.
    if (auto once = json::reencodeJson(a[0]); once && once->json != compact)
        return okAnswer("reencodeJson wrote " + once->json);
    return okAnswer(compact + "\n" + json::toJson(*v, 2));
}

// The record both sides decode: every kind of field the program's records use.
struct Rec {
    std::string name;
    int64_t count = 0;
    bool ok = false;
    std::vector<std::string> tags;
    std::map<std::string, std::string> labels;
    std::optional<vk::json::Value> meta;
    std::optional<vk::json::Value> any;
    format::Timestamp when;
    std::shared_ptr<Rec> child;
    std::vector<Rec> items;
};

Status decodeRec(const json::FieldReader& f, Rec& r) {
    VK_TRY(f.text("name", r.name));
    VK_TRY(f.integer("count", r.count));
    VK_TRY(f.boolean("ok", r.ok));
    VK_TRY(f.textList("tags", r.tags));
    VK_TRY(f.textMap("labels", r.labels));
    VK_TRY(f.object("meta", r.meta));
    VK_TRY(f.value("any", r.any));
    VK_TRY(f.timestamp("when", r.when));
    if (f.has("child")) {
        if (!r.child) r.child = std::make_shared<Rec>();
        VK_TRY(f.record("child", "main.rec", [&](const json::FieldReader& c) { return decodeRec(c, *r.child); }));
    }
    return json::readRecordList(f, "items", "main.rec", r.items,
                                [](const json::FieldReader& e, Rec& item) { return decodeRec(e, item); });
}

void writeRec(json::JsonWriter& w, const Rec& r) {
    w.beginObject();
    w.key("name");
    w.string(r.name);
    if (r.count != 0) {
        w.key("count");
        w.integer(r.count);
    }
    w.key("ok");
    w.boolean(r.ok);
    if (!r.tags.empty()) {
        w.key("tags");
        w.beginArray();
        for (const auto& t : r.tags) w.string(t);
        w.endArray();
    }
    if (!r.labels.empty()) {
        w.key("labels");
        w.beginObject();
        for (const auto& [k, v] : r.labels) {
            w.key(k);
            w.string(v);
        }
        w.endObject();
    }
    if (r.meta && !r.meta->get().empty()) {
        w.key("meta");
        w.value(r.meta->get());
    }
    w.key("any");
    if (r.any) w.value(r.any->get());
    else w.null();
    w.key("when");
    w.string(format::formatRFC3339Nano(r.when));
    if (r.child) {
        w.key("child");
        writeRec(w, *r.child);
    }
    if (!r.items.empty()) {
        w.key("items");
        w.beginArray();
        for (const auto& item : r.items) writeRec(w, item);
        w.endArray();
    }
    w.endObject();
}

Answer jsonRecord(const Args& a) {
    Rec r;
    auto status = json::decodeRecordBody(a[0], "main.rec", [&](const json::FieldReader& f) { return decodeRec(f, r); });
    if (!status) return fromStatus(status.error());
    std::string out;
    json::JsonWriter w(out);
    writeRec(w, r);
    return okAnswer(out);
}

Answer jsonString(const Args& a) {
    std::string out;
    json::appendJsonString(out, a[0]);
    return okAnswer(out);
}

Answer floatForms(const Args& a) {
    const uint64_t bits = std::strtoull(a[0].c_str(), nullptr, 16);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    std::string out = format::formatFloat(v) + "\n";
    json::appendJsonNumber(out, v);
    return okAnswer(out);
}

Answer quote(const Args& a) { return okAnswer(text::quote(a[0])); }
Answer quoteByte(const Args& a) { return okAnswer(cli::quoteShorthand(a[0][0])); }

Answer parseInt(const Args& a) {
    auto v = cli::parseInteger(a[0]);
    if (!v) return fromStatus(v.error());
    return okAnswer(std::to_string(*v));
}

Answer parseBool(const Args& a) {
    auto v = cli::parseBoolean(a[0]);
    if (!v) return fromStatus(v.error());
    return okAnswer(*v ? "true" : "false");
}

Answer durationParse(const Args& a) {
    auto d = cli::parseDuration(a[0]);
    if (!d) return fromStatus(d.error());
    return okAnswer(cli::formatDuration(*d));
}

Answer durationString(const Args& a) {
    return okAnswer(cli::formatDuration(std::chrono::nanoseconds(std::strtoll(a[0].c_str(), nullptr, 10))));
}

Answer timeRFC3339(const Args& a) {
    auto t = format::parseRFC3339(a[0]);
    if (!t) return fromStatus(t.error());
    return okAnswer(format::formatRFC3339Nano(*t) + "\n" + format::formatRFC3339(*t));
}

Answer urlParse(const Args& a) {
    auto u = client::parseURL(a[0]);
    if (!u) return fromStatus(u.error());
    return okAnswer(u->str());
}

Answer urlResolve(const Args& a) {
    auto base = client::parseURL(a[0]);
    if (!base) return fromStatus(base.error());
    auto ref = client::parseURL(a[1]);
    if (!ref) return fromStatus(ref.error());
    return okAnswer(client::resolveReference(*base, *ref).str());
}

client::Values valuesOf(const Args& a, size_t from) {
    client::Values values;
    for (size_t i = from; i + 1 < a.size(); i += 2) values[a[i]].push_back(a[i + 1]);
    return values;
}

Answer urlBuild(const Args& a) {
    const client::Client c(a[0], "", "", nullptr);
    auto url = c.buildURL(a[1], valuesOf(a, 2));
    if (!url) return fromStatus(url.error());
    return okAnswer(*url);
}

Answer pathEscape(const Args& a) { return okAnswer(client::pathEscape(a[0])); }
Answer queryEscape(const Args& a) { return okAnswer(client::queryEscape(a[0])); }
Answer encodeQuery(const Args& a) { return okAnswer(client::encodeQuery(valuesOf(a, 0))); }

// ---- The driver. ----

size_t randomCases() {
    if (const char* n = std::getenv("VK_GODIFF_CASES")) return std::strtoull(n, nullptr, 10);
    return 2000;
}

uint64_t seed() {
    if (const char* s = std::getenv("VK_GODIFF_SEED")) return std::strtoull(s, nullptr, 10);
    return 20240611;
}

// An input as a reader can see it: quoted, bytes that are not valid UTF-8 as \x escapes.
std::string shown(const Args& args) {
    std::string out;
    for (const auto& a : args) out += (out.empty() ? "" : ", ") + text::quote(a);
    return out;
}

std::string shown(const Answer& a) { return (a.ok ? "ok " : "error ") + text::quote(a.text); }

// Whether a JSON input or text carries a backspace or form feed, raw or escaped.
// Whether an RFC 3339 text touches a rule on which Go releases differ: a zone
// offset out of range (+24:00, -01:60), a comma, a one-digit hour, a fraction
// of more than nine digits, a sign among the offset's digits, a fraction in
// place of the seconds, a year that starts with a digit but is not four
// digits (Go 1.19 words it by the text after those four bytes).
bool releaseDependentTime(const Args& a) {
    const std::string& s = a[0];
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (s.size() >= 4 && isDigit(s[0]) && !(isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]))) return true;
    if (s.find(',') != std::string::npos) return true;
    if (s.size() > 11 && isDigit(s[11]) && (s.size() == 12 || !isDigit(s[12]))) return true;  // one-digit hour
    // Go 1.19 takes a fraction where the seconds should be (10:00:.5).
    if (s.size() > 18 && (s[17] == '.' || s[17] == ',') && isDigit(s[18])) return true;
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        run = (s[i] >= '0' && s[i] <= '9') ? run + 1 : 0;
        if (run > 9) return true;
    }
    // Any offset-shaped six bytes, with or without text after them; Go 1.19
    // also reads a sign inside the offset's digits (+00:+0).
    for (size_t p = 0; p + 6 <= s.size(); ++p) {
        const std::string_view zone = std::string_view(s).substr(p, 6);
        if ((zone[0] == '+' || zone[0] == '-') && zone[3] == ':' &&
            zone.substr(1).find_first_of("+-") != std::string_view::npos)
            return true;
        if ((zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !isDigit(zone[1]) || !isDigit(zone[2]) ||
            !isDigit(zone[4]) || !isDigit(zone[5]))
            continue;
        if ((zone[1] - '0') * 10 + (zone[2] - '0') >= 24 || (zone[4] - '0') * 10 + (zone[5] - '0') >= 60) return true;
    }
    return false;
}

bool carriesBackspaceOrFormFeed(const Args& a) {
    const std::string lower = text::toLowerASCII(a[0]);
    return lower.find_first_of("\b\f") != std::string::npos || lower.find("\\b") != std::string::npos ||
           lower.find("\\f") != std::string::npos || lower.find("\\u0008") != std::string::npos ||
           lower.find("\\u000c") != std::string::npos;
}

class GoDiff : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string path = VK_GOREF_BINARY;
        if (path.empty()) return;
        reference_ = new GoReference(path);
        if (auto v = reference_->ask("version", {}); v && v->ok) {
            std::printf("[ godiff   ] Go %s, seed %llu, %zu random cases per primitive\n", v->text.c_str(),
                        static_cast<unsigned long long>(seed()), randomCases());
            int minor = 0;
            std::sscanf(v->text.c_str(), "go1.%d", &minor);
            olderEscapes_ = minor < 22;
        }
    }
    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }
    void SetUp() override {
        if (reference_ == nullptr)
            GTEST_SKIP() << "NOTICE: Go was not found when this build was configured; the differential "
                            "test against Go's standard library did not run (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(reference_->started()) << "the Go reference program " << VK_GOREF_BINARY << " did not start";
    }

    // Runs the fixed cases, then `count` generated ones; stops at the first
    // difference. Returns the number of inputs compared.
    // skip leaves inputs out before they are asked; excuse accepts a
    // difference between the two answers that is known to depend on the Go
    // release.
    static size_t compare(std::string_view op, const Ours& ours, const std::vector<Args>& fixed,
                          const std::function<Args(Generator&)>& generate,
                          const std::function<bool(const Args&)>& skip = nullptr,
                          const std::function<bool(const Answer& go, const Answer& ours)>& excuse = nullptr) {
        Generator gen(seed() ^ std::hash<std::string_view>{}(op));
        const size_t total = fixed.size() + (generate ? randomCases() : 0);
        size_t compared = 0;
        for (size_t i = 0; i < total; ++i) {
            const Args args = i < fixed.size() ? fixed[i] : generate(gen);
            if (skip && skip(args)) continue;
            const auto theirs = reference_->ask(op, args);
            if (!theirs) {
                ADD_FAILURE() << op << ": the Go reference program gave no answer for " << shown(args);
                return compared;
            }
            const Answer mine = ours(args);
            ++compared;
            if (mine != *theirs && !(excuse && excuse(*theirs, mine))) {
                ADD_FAILURE() << op << (i < fixed.size() ? " (fixed case)" : " (random case)") << "\n  input: "
                              << shown(args) << "\n  Go:    " << shown(*theirs) << "\n  ours:  " << shown(mine)
                              << "\n  (seed " << seed() << ")";
                return compared;
            }
        }
        std::printf("[ godiff   ] %-16s %zu cases\n", std::string(op).c_str(), compared);
        return compared;
    }

    // Inputs left out of the encoder checks when Go writes \b and \f the old way.
    static std::function<bool(const Args&)> encoderSkip() {
        if (!olderEscapes_) return nullptr;
        return carriesBackspaceOrFormFeed;
    }

    static inline GoReference* reference_ = nullptr;
    static inline bool olderEscapes_ = false;
};

std::vector<Args> singles(std::initializer_list<const char*> items) {
    std::vector<Args> out;
    for (const char* s : items) out.push_back({s});
    return out;
}

// Inputs with NUL bytes or other awkward bytes, which string literals cannot end early.
Args bytesArg(std::string_view s) { return {std::string(s)}; }

const std::vector<Args>& jsonFixed() {
    static const std::vector<Args> cases = [] {
        auto c = singles({
            "-0", "-0.0", "[-0, 0, -0.0]", "{\"t\":-0}", "-0e5", "0", "1e400", "-1e400", "1e-400", "[1e400]",
            "{\"a\":1e400}", "9007199254740993", "18446744073709551616", "123456789012345678901234567890",
            "1e21", "1e20", "0.000001", "0.0000001", "1000000", "123456", "2500000", "1e-5", "\"<a&b>\"",
            "\"\\u2028\\u2029\"", "\"\\ud800\"", "\"\\udc00x\"", "\"\\ud83d\\ude00\"", "\"\\ud800\\u0041\"", "",
            " ", "nul", "tru", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "{,}", "[1 2]", "01", "-", "1.", "1.e5", "1e",
            "1e+", ".5", "+1", "\"\\x\"", "\"\\u12\"", "\"a\nb\"", "[", "{", "{\"a\"", "\"abc", "truex", "1 2",
            "{\"b\":2,\"a\":1}", "{\"a\":1,\"a\":2}", "[[[]]]", "{\"\":null}", "NaN", "Infinity", "[1e309,2]",
        });
        c.push_back(bytesArg(std::string_view("\"a\xff\"", 4)));
        c.push_back(bytesArg(std::string_view("\xef\xbb\xbf{}", 5)));
        c.push_back(bytesArg(std::string_view("[1]\0", 4)));
        c.push_back(bytesArg(std::string_view("\"\xed\xa0\x80\"", 5)));
        c.push_back(bytesArg(std::string_view("{\"\xc3\":1}", 7)));
        c.push_back(bytesArg(std::string_view("\xff", 1)));
        return c;
    }();
    return cases;
}

TEST_F(GoDiff, JsonValue) {
    compare("json.value", jsonValue, jsonFixed(), [](Generator& g) { return Args{g.jsonDocument()}; });
}

TEST_F(GoDiff, JsonMarshal) {
    compare("json.marshal", jsonMarshal, jsonFixed(), [](Generator& g) { return Args{g.jsonDocument()}; },
            encoderSkip());
}

TEST_F(GoDiff, JsonRecord) {
    const auto fixed = singles({
        "{\"name\":\"a\",\"count\":3,\"ok\":true}", "{\"count\":-0}", "{\"count\":-0.0}", "{\"count\":1.0}",
        "{\"count\":1e2}", "{\"count\":9223372036854775808}", "{\"count\":\"3\"}", "{\"NAME\":\"x\"}",
        "{\"n\xe2\x84\xaa\":1}", "{\"tags\":[\"a\",null,\"b\"]}", "{\"tags\":[1]}", "{\"labels\":{\"a\":null}}",
        "{\"labels\":[]}", "{\"meta\":[]}", "{\"meta\":{\"z\":-0,\"a\":[1e6]}}", "{\"any\":-0}",
        "{\"any\":{\"b\":\"<\"}}", "{\"child\":{\"count\":\"x\"}}", "{\"items\":[{\"ok\":1}]}",
        "{\"items\":[null,{\"name\":\"b\"}]}", "{\"items\":{}}", "{\"child\":[]}", "[]", "\"x\"", "null", "3",
        "{\"when\":\"2024-01-02T03:04:05.5+01:00\"}", "{\"when\":null}", "{\"ok\":\"true\"}", "{\"name\":5}",
    });
    // A bad time inside a document: Go 1.19 words it with the JSON quotes
    // kept around the text and the layout, later releases without them.
    // A number beyond float64 (a damaged document can hold one): see the header.
    const auto knownDifference = [](const Answer& go, const Answer& ours) {
        if (!go.ok && !ours.ok && go.text.starts_with("parsing time ") && ours.text.starts_with("parsing time "))
            return true;
        return !ours.ok && ours.text.starts_with("json: cannot unmarshal number ") &&
               ours.text.ends_with(" into Go value of type float64");
    };
    compare("json.record", jsonRecord, fixed, [](Generator& g) { return Args{g.recordDocument()}; }, encoderSkip(),
            knownDifference);
}

TEST_F(GoDiff, JsonString) {
    std::vector<Args> fixed = singles({"", "<>&", "\"\\", "\u2028\u2029", "\x7f", "\t\n\r\b\f", "caf\xc3\xa9"});
    fixed.push_back(bytesArg(std::string_view("a\0b\xff\xc0\x80\xed\xa0\x80", 9)));
    compare("json.string", jsonString, fixed, [](Generator& g) { return Args{g.text(16)}; }, encoderSkip());
}

TEST_F(GoDiff, Float) {
    const auto fixed = singles({"0", "8000000000000000", "3ff0000000000000", "412e848000000000", "3ee4f8b588e368f1",
                                "3eb0c6f7a0b5ed8d", "444b1ae4d6e2ef50", "7fefffffffffffff", "0000000000000001"});
    compare("float", floatForms, fixed, [](Generator& g) {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(g.floatBits()));
        return Args{buf};
    });
}

TEST_F(GoDiff, Quote) {
    std::vector<Args> fixed = singles({"", "a\"b\\c", "\a\b\f\n\r\t\v", "\x7f", "\xc2\x85", "\u00ad", "\u2028",
                                       "\U000E0001", "\xef\xbf\xbd", "\xff\xfe", "\xe2\x82", "\xed\xa0\x80",
                                       "\xf4\x90\x80\x80", "\u0301", "\u00a0", "\U0001F600"});
    fixed.push_back(bytesArg(std::string_view("\0", 1)));
    compare("quote", quote, fixed, [](Generator& g) { return Args{g.text(10)}; });
}

TEST_F(GoDiff, QuoteByte) {
    std::vector<Args> all;
    for (int b = 0; b < 256; ++b) all.push_back({std::string(1, static_cast<char>(b))});
    compare("quote.byte", quoteByte, all, nullptr);
}

TEST_F(GoDiff, ParseInt) {
    const auto fixed = singles({"", "0", "-0", "+5", "0x1F", "0X1f", "0o17", "0O17", "017", "0b101", "1_000",
                                "_1", "1__0", "0x_1", "0_7", "9223372036854775807", "9223372036854775808",
                                "-9223372036854775808", "-9223372036854775809", "0x8000000000000000", "--1",
                                " 1", "1 ", "0x", "0b2", "08", "1e3", "١"});
    compare("parse.int", parseInt, fixed, [](Generator& g) { return Args{g.integerText()}; });
}

TEST_F(GoDiff, ParseBool) {
    compare("parse.bool", parseBool, singles({"1", "t", "T", "TRUE", "true", "True", "0", "f", "F", "FALSE", "false",
                                              "False", "tRUE", "yes", "", "01"}),
            [](Generator& g) { return Args{g.boolText()}; });
}

TEST_F(GoDiff, DurationParse) {
    const auto fixed = singles({"0", "", "-0", "+0", "1h30m", "1.5h", "-1s", ".5s", "5.s", ".s", "1", "1d", "1\xc2\xb5s",
                                "1\xce\xbcs", "1us", "9223372036854775807ns", "9223372036854775808ns",
                                "-9223372036854775808ns", "2562047h47m16.854775807s", "2562048h", "1.00000000000000000001s",
                                "0.0000000001s", "1h-1m", "1e3s", "s", "-", "1 s", "1m1"});
    compare("duration.parse", durationParse, fixed, [](Generator& g) { return Args{g.durationText()}; });
}

TEST_F(GoDiff, DurationString) {
    const auto fixed = singles({"0", "1", "999", "1000", "1500", "1000000", "1000000000", "90000000000",
                                "3600000000000", "-1", "9223372036854775807", "-9223372036854775808"});
    compare("duration.string", durationString, fixed,
            [](Generator& g) { return Args{std::to_string(g.durationNanos())}; });
}

TEST_F(GoDiff, TimeRFC3339) {
    const auto fixed = singles({"2024-01-02T03:04:05Z", "2024-01-02T03:04:05.000Z", "2024-01-02T03:04:05.123456789+02:00",
                                "2024-01-02T03:04:05.1234567891Z", "2024-01-02T03:04:05+00:00", "2024-01-02T03:04:05-00:00",
                                "2024-02-29T00:00:00Z", "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z",
                                "2024-13-01T00:00:00Z", "2024-01-02T24:00:00Z", "2024-01-02T23:60:00Z",
                                "2024-01-02T23:59:60Z", "2024-01-02t03:04:05z", "2024-01-02 03:04:05Z",
                                "2024-01-02T03:04:05+24:00", "2024-01-02T03:04:05+23:59", "2024-01-02T03:04:05,5Z",
                                "2024-01-02T03:04:05.Z", "0000-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999-23:59",
                                "2024-01-02T03:04:05", "2024-1-02T03:04:05Z", "2024-01-02T03:04:05Zjunk", "", "x"});
    compare("time.rfc3339", timeRFC3339, fixed, [](Generator& g) { return Args{g.rfc3339Text()}; }, releaseDependentTime);
}

TEST_F(GoDiff, URLParse) {
    const auto fixed = singles({"http://[::1", "http://[::1]:8080/a", "http://example.com/a b", "http://a/%zz",
                                "http://a/%41", "https://u:p@h:1/p?q#f", "http://h:port", "/api/agents?x=1#y",
                                "a b", ":", "1http://h", "http://[fe80::1%25en0]/", "http://h/\xff", "//h/p",
                                "mailto:a@b", "http://%41/"});
    compare("url.parse", urlParse, fixed, [](Generator& g) { return Args{g.urlText()}; });
}

TEST_F(GoDiff, URLResolve) {
    const std::vector<Args> fixed = {
        {"http://a/b/c/d;p?q", "../g"}, {"http://a/b/c/d;p?q", "//g"}, {"http://a/b/c/d;p?q", "?y"},
        {"http://a/b/c/d;p?q", "#s"},   {"http://a/b/c/d;p?q", ""},    {"http://a/b/c/d;p?q", "../../../g"},
        {"http://a/prefix/", "/api/x"}, {"http://a", "api/x"},         {"http://a/b", "/a/./b/../c"},
        // a path left beginning with "//" after its dot segments: written back as if it named a host
        {"http://h", "https:/x/..//evil/p"},
    };
    compare("url.resolve", urlResolve, fixed, [](Generator& g) {
        return Args{g.urlText(), g.chance(70) ? g.pathText() : g.urlText()};
    });
}

TEST_F(GoDiff, URLBuild) {
    const std::vector<Args> fixed = {
        {"http://127.0.0.1:8080", "/api/agents"},
        {"http://h/prefix", "/api/runs?status=a b", "limit", "5"},
        {"http://h", "/api/runs?a=1", "a", "2", "b", "x y&z"},
        {"http://[::1", "/api"},
        {"http://h", "/api/%zz"},
        {"http://h", "/api/a b", "q", "\xff"},
    };
    compare("url.build", urlBuild, fixed, [](Generator& g) {
        Args a{g.chance(80) ? "http://127.0.0.1:8080" : g.urlText(), g.pathText()};
        for (auto& p : g.queryPairs()) a.push_back(std::move(p));
        return a;
    });
}

TEST_F(GoDiff, PathAndQueryEscape) {
    std::vector<Args> fixed = singles({"", "a b", "a/b", "a+b", "~-._", ":@&=+$", "!*'();,?#[]", "caf\xc3\xa9", "%"});
    fixed.push_back(bytesArg(std::string_view("\0\xff", 2)));
    compare("url.pathescape", pathEscape, fixed, [](Generator& g) { return Args{g.text(10)}; });
    compare("url.queryescape", queryEscape, fixed, [](Generator& g) { return Args{g.text(10)}; });
}

TEST_F(GoDiff, ValuesEncode) {
    const std::vector<Args> fixed = {{}, {"b", "2", "a", "1", "b", "1"}, {"a b", "c&d", "", ""}, {"=", "?"}};
    compare("url.encode", encodeQuery, fixed, [](Generator& g) { return g.queryPairs(); });
}

}  // namespace
}  // namespace vk::godiff
