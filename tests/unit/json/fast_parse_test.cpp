// The quick pass must read every document it accepts exactly as the exact
// parser does (values, number types and kept literals) and leave the rest to
// it, so that results and messages never depend on which of the two ran.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "json/document.h"
#include "json/fast_parse.h"
#include "json/parse.h"

namespace vk::json {
namespace {

using namespace std::string_literals;

// Same kinds, same number types, same values and the same kept literals,
// node by node. Walked with a list of pairs, not by recursion: documents
// nest up to the parsers' limit.
void expectSame(const Json& quick, const NumberLiterals& quickLiterals, const Json& exact,
                const NumberLiterals& exactLiterals, const std::string& where) {
    std::vector<std::pair<const Json*, const Json*>> pairs{{&quick, &exact}};
    for (size_t node = 0; !pairs.empty(); ++node) {
        const auto [q, e] = pairs.back();
        pairs.pop_back();
        const auto at = [&] { return where + " (node " + std::to_string(node) + ")"; };
        ASSERT_EQ(q->type(), e->type()) << at();
        const std::string* a = quickLiterals.find(q);
        const std::string* b = exactLiterals.find(e);
        ASSERT_EQ(a != nullptr, b != nullptr) << at();
        if (a) {
            EXPECT_EQ(*a, *b) << at();
        }
        if (q->is_object()) {
            ASSERT_EQ(q->size(), e->size()) << at();
            for (auto it = q->begin(), jt = e->begin(); it != q->end(); ++it, ++jt) {
                ASSERT_EQ(it.key(), jt.key()) << at();
                pairs.emplace_back(&*it, &*jt);
            }
        } else if (q->is_array()) {
            ASSERT_EQ(q->size(), e->size()) << at();
            for (size_t i = 0; i < q->size(); ++i) pairs.emplace_back(&(*q)[i], &(*e)[i]);
        } else if (q->is_number_float()) {
            // Bit for bit: a sign or a last digit must not differ.
            EXPECT_EQ(q->dump(), e->dump()) << at();
            EXPECT_EQ(std::signbit(q->get<double>()), std::signbit(e->get<double>())) << at();
        } else {
            EXPECT_EQ(*q, *e) << at();
        }
    }
}

std::string nestedArrays(size_t depth, std::string_view inner = "1") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonQuickPass, AcceptsPlainDocumentsAndReadsThemAsTheExactParser) {
    const std::vector<std::string> accepted = {
        R"({"a":[1,2.5,"x"],"b":null,"c":true,"d":false})",
        " \t\r\n[ 1 , {} , [] , \"\" ] \n",
        R"("top")",
        "0",
        "-1",
        "1.0",                      // kept literally at the top of a document
        R"({"n":[1.0,1e2,1.50]})",  // not kept inside lists
        R"({"float":1.0,"exp":1e2,"plain":1.5,"upper":2E-3,"small":0.000001,"huge":1e21})",
        R"({"max":18446744073709551615,"min":-9223372036854775808,"int":-42,"uint":42})",
        R"({"a":1.0,"a":2,"b":{"x":1},"b":3.25,"A":"case kept apart"})",
        R"({"esc":"\"\\\/\b\f\n\r\t","u":"\u00e9\u4e2d\ud83d\ude00","nul":"a\u0000b"})",
        "{\"utf8\":\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\",\"\xc3\xa9\":1}",
        R"({"long":"a text well past the short-string size of the standard library, escaped \n in the middle"})",
        nestedArrays(500),
    };
    for (const auto& in : accepted) {
        auto quick = quick::parseDocument(in);
        ASSERT_TRUE(quick.has_value()) << in;
        auto exact = parseDocumentExactly(in);
        ASSERT_TRUE(exact.has_value()) << in << ": " << exact.error().message;
        expectSame(quick->value, quick->literals, exact->value, exact->literals, in.substr(0, 40));
    }
}

TEST(JsonQuickPass, DeclinesWhatNeedsTheExactParserAndTheMessagesStayTheSame) {
    const std::vector<std::string> declined = {
        // Syntax errors.
        "", "   ", "{", R"({"a":1,})", "[1 2]", "01", "{} x", "tru", "1.", "-", R"("\x")", "\"a\tb\"",
        R"({'a':1})",
        // Refused before parsing: a byte order mark, NUL bytes.
        "\xEF\xBB\xBF{}", "{}\0"s, "[1]\0 "s, "\"a\0b\""s,
        // Repaired rather than refused: invalid UTF-8, a lone surrogate.
        "{\"a\":\"x\xff\"}", "[\"\xed\xa0\x80\"]", "\"\xc0\xaf\"", R"(["\ud800x"])", R"({"a":"\udc00"})",
        // Numbers the exact parser decides: negative zero, out of range.
        "-0", "-0.0", R"({"z":-0})", R"({"z":-0e3})", "18446744073709551616", "-9223372036854775809",
        R"({"big":123456789012345678901234567890})", "1e400", "-1e400", "1e-400",
        // Deeper than the quick pass goes: accepted or refused by the exact parser.
        nestedArrays(quick::kMaxQuickDepth + 1), nestedArrays(kMaxNestingDepth), nestedArrays(kMaxNestingDepth + 1),
    };
    for (const auto& in : declined) {
        EXPECT_FALSE(quick::parseDocument(in).has_value()) << in.substr(0, 40);
        auto viaBoth = parseDocument(in);
        auto exact = parseDocumentExactly(in);
        ASSERT_EQ(viaBoth.has_value(), exact.has_value()) << in.substr(0, 40);
        if (!exact) {
            EXPECT_EQ(viaBoth.error().message, exact.error().message) << in.substr(0, 40);
        } else {
            expectSame(viaBoth->value, viaBoth->literals, exact->value, exact->literals, in.substr(0, 40));
        }
    }
    // The messages themselves, as Go words them.
    EXPECT_EQ(parseDocument("{}\0"s).error().message, "invalid character '\\x00' after top-level value");
    EXPECT_EQ(parseDocument("\xEF\xBB\xBF{}").error().message,
              "invalid character '\xc3\xaf' looking for beginning of value");
    EXPECT_EQ(parseDocument(nestedArrays(kMaxNestingDepth + 1)).error().message, "exceeded max depth");
    EXPECT_EQ(parseDocument("1e400").error().message,
              "json: cannot unmarshal number 1e400 into Go value of type float64");
}

// What a list walk hands over, and how it ends.
struct Walked {
    std::vector<std::string> elements;
    std::string literals;
    std::string outcome;
};

template <class Walk>
Walked walkList(std::string_view in, Walk walk, size_t failAt = SIZE_MAX) {
    Walked w;
    auto status = walk(in, "[]commands.cliRun", [&](Json& element, const NumberLiterals& literals) -> Status {
        w.elements.push_back(element.dump());
        if (element.is_object())
            for (auto& [key, value] : element.items())
                if (const std::string* literal = literals.find(&value)) w.literals += key + "=" + *literal + " ";
        if (w.elements.size() == failAt) return fail("element " + std::to_string(failAt) + " refused");
        return ok();
    });
    w.outcome = status ? "ok" : status.error().message;
    return w;
}

TEST(JsonQuickPass, ListWalksHandOverTheSameElementsAndEndTheSameWay) {
    struct Case {
        std::string in;
        size_t failAt = SIZE_MAX;
    };
    const std::vector<Case> cases = {
        {R"([{"id":"a","n":1.0},null,{"id":"b","n":2,"n":3.50},7,"x",[1.0]])"},
        {" [ ] "},
        {"null"},
        {R"({"id":"a"})"},
        {R"("not a list")"},
        {R"([{"id":"a"},{"id":"b"},{"id":"c"}])", 2},
        // Declined after elements were handed over: the rest is read exactly.
        {"[{\"id\":\"a\"},{\"id\":\"b\xff\"},{\"id\":\"c\"}]"},
        {R"([{"id":"a"},{"id":"\ud800"},{"id":"c"}])"},
        {R"([{"id":"a"},{"id":"b"}, {"id":})"},
        {R"([{"id":"a"},{"id":"b"}] x)"},
        {R"([{"id":"a"},-0,{"n":18446744073709551616}])"},
        {"[{\"id\":\"a\"}," + nestedArrays(quick::kMaxQuickDepth + 1) + "]"},
        {"[{\"id\":\"a\"}," + nestedArrays(kMaxNestingDepth) + "]"},
        {"[{\"id\":\"a\"}," + nestedArrays(kMaxNestingDepth - 1) + "]"},
        // A syntax fault after a refused element outranks the refusal, in both walks.
        {"[{\"id\":\"a\"},{\"id\":\"b\"},{\"id\":\"c\xff\"},{\"id\":]", 2},
        {"[{\"id\":\"a\"},{\"id\":\"b\"}]\0"s, 1},
    };
    for (const auto& c : cases) {
        const auto both = walkList(
            c.in, [](auto bytes, auto type, const auto& on) { return forEachListElement(bytes, type, on); }, c.failAt);
        const auto exact = walkList(c.in, forEachListElementExactly, c.failAt);
        EXPECT_EQ(both.elements, exact.elements) << c.in.substr(0, 60);
        EXPECT_EQ(both.literals, exact.literals) << c.in.substr(0, 60);
        EXPECT_EQ(both.outcome, exact.outcome) << c.in.substr(0, 60);
    }
    // The pass itself reads plain lists to the end and stops at the first fault.
    const ElementHandler count = [](Json&, const NumberLiterals&) { return ok(); };
    EXPECT_EQ(quick::forEachListElement(R"([1,{"a":[]},"x"])", count).outcome, quick::ListWalk::Outcome::Done);
    const auto stopped = quick::forEachListElement("[1,2,\"\xff\",4]", count);
    EXPECT_EQ(stopped.outcome, quick::ListWalk::Outcome::Declined);
    EXPECT_EQ(stopped.delivered, 2u);
}

TEST(JsonQuickPass, KeptMembersOnlyAndTheOthersStillChecked) {
    const std::string_view keep[] = {"name", "status"};
    std::vector<std::string> seen;
    const ElementHandler collect = [&](Json& element, const NumberLiterals&) -> Status {
        seen.push_back(element.dump());
        return ok();
    };
    const auto walk = quick::forEachListElement(
        R"([{"name":"a","extra":{"deep":[1,2.5,"x\n"]},"status":"ready","Name":"other case"},)"
        R"({"status":"old","status":"new"},null,3])",
        collect, keep);
    EXPECT_EQ(walk.outcome, quick::ListWalk::Outcome::Done);
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"name":"a","status":"ready"})", R"({"status":"new"})", "null", "3"}));

    // A member that is not kept declines the walk where a kept one would.
    const std::vector<std::string> faults = {"\"x\xff\"", R"("\udc00")", "-0", "1e400", "[1,]",
                                             nestedArrays(quick::kMaxQuickDepth)};
    for (const auto& skipped : faults) {
        const auto declined = quick::forEachListElement(R"([{"name":"a"},{"other":)" + skipped + "}]", collect, keep);
        EXPECT_EQ(declined.outcome, quick::ListWalk::Outcome::Declined) << skipped.substr(0, 20);
        EXPECT_EQ(declined.delivered, 1u) << skipped.substr(0, 20);
    }
}

// A list element's kept members, one text each: the value as the exact
// parser reads it, "-" where the member is missing.
using Members = std::vector<std::string>;

TEST(JsonQuickPass, RawMembersAreWhatTheExactListWalkReads) {
    const std::string_view keep[] = {"name", "n"};
    struct Case {
        std::string in;
        bool quick;  // whether the raw walk reads it (else it declines)
    };
    const std::vector<Case> cases = {
        {R"([{"name":"a","n":1},null,{"other":[1,{"x":"y"}],"n":{"deep":[true,null]},"name":"b"}])", true},
        {" [ ] ", true},
        {R"([{}, {"name":"x","name":"last"}, {"n":2.50,"n":"again"}])", true},
        {R"([{"name":"\u00e9\n\"q\"","n":"caf\u00e9"}, {"na\u006de":"escaped key","NAME":"other case"}])", true},
        {"[{\"name\":\"\xe4\xb8\xad\xf0\x9f\x98\x80\",\"n\":-12.5e-3,\"x\":18446744073709551615}]", true},
        {"[{\"name\":\"a\"}," + nestedArrays(quick::kMaxQuickDepth - 2, "{}") + "]", false},
        {R"([{"name":"a","n":)" + nestedArrays(quick::kMaxQuickDepth - 2) + "}]", true},
        {R"([{"name":"a","n":)" + nestedArrays(quick::kMaxQuickDepth - 1) + "}]", false},
        {R"([{"name":"a","skipped":)" + nestedArrays(kMaxNestingDepth - 2) + "}]", false},
        {R"([{"name":"a","skipped":)" + nestedArrays(kMaxNestingDepth) + "}]", false},
        // Refused or repaired by the exact parser, or not a list of objects.
        {"[{\"name\":\"a\"}]\0"s, false},
        {"\xEF\xBB\xBF[{\"name\":\"a\"}]", false},
        {"[{\"name\":\"a\xff\"}]", false},
        {"[{\"skipped\":\"a\xff\"}]", false},
        {R"([{"name":"\ud800"}])", false},
        {R"([{"n":-0}])", false},
        {R"([{"skipped":-0.0}])", false},
        {R"([{"n":18446744073709551616}])", false},
        {R"([{"skipped":-9223372036854775809}])", false},
        {R"([{"n":1e400}])", false},
        {R"([{"name":"a"},5])", false},
        {R"([{"name":"a"},"x",{"name":"b"}])", false},
        {R"([[{"name":"a"}]])", false},
        {R"({"name":"a"})", false},
        {"null", false},
        {R"([{"name":"a"},{"name":)", false},
        {R"([{"name":"a"}] [])", false},
        {R"([{"name":"a",}])", false},
    };
    for (const auto& c : cases) {
        const std::string shown = c.in.substr(0, 60);
        std::vector<Members> exact;
        const auto exactStatus = forEachListElementExactly(
            c.in, "[]map[string]interface {}", [&](Json& element, const NumberLiterals&) -> Status {
                Members& members = exact.emplace_back();
                for (const auto key : keep) {
                    if (element.is_null()) {
                        members.push_back("-");
                    } else if (!element.is_object()) {
                        members.push_back("not an object");
                    } else {
                        const auto it = element.find(key);
                        members.push_back(it != element.end() ? it->dump() : "-");
                    }
                }
                return ok();
            });
        std::vector<Members> raw;
        const bool read = quick::forEachRawElement(c.in, keep, [&](std::span<const quick::RawMember> members) {
            Members& texts = raw.emplace_back();
            for (const auto& member : members) {
                if (member.json.empty()) {
                    texts.push_back("-");
                    continue;
                }
                auto value = parseDocumentExactly(member.json);
                texts.push_back(value ? value->value.dump() : "unreadable: " + value.error().message);
                // A plain string is exactly the bytes between its quotes.
                if (member.plainString) {
                    EXPECT_EQ(value->value.get<std::string>(), member.json.substr(1, member.json.size() - 2)) << shown;
                } else if (value && value->value.is_string()) {
                    EXPECT_NE(member.json.find('\\'), std::string_view::npos) << shown;
                }
            }
            return true;
        });
        EXPECT_EQ(read, c.quick) << shown;
        if (read) {
            ASSERT_TRUE(exactStatus) << shown;
            EXPECT_EQ(raw, exact) << shown;
        }
    }
    // The handler stops the walk.
    size_t seen = 0;
    EXPECT_FALSE(quick::forEachRawElement(R"([{"name":"a"},{"name":"b"},{"name":"c"}])", keep,
                                          [&](std::span<const quick::RawMember>) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2u);
}

}  // namespace
}  // namespace vk::json
