#include <gtest/gtest.h>

#include "text/text.h"
#include "text/utf8.h"

namespace vk::text {
namespace {

TEST(TextQuote, EscapesLikeGo) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
        {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\""},
        {"bad\xff byte", R"("bad\xff byte")"},
        {"\xc3", R"("\xc3")"},                        // truncated sequence
        {"\xc0\xaf", R"("\xc0\xaf")"},                // overlong form
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},        // encoded surrogate
        {"\xc2\x85", R"("\u0085")"},                  // C1 control
        {"\xc2\xa0", R"("\u00a0")"},                  // no-break space is not printable
        {"\xe2\x80\x8b", R"("\u200b")"},              // format character
        {"\xe2\x80\xa8", R"("\u2028")"},              // line separator
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // a real U+FFFD is kept
        {"\xf3\xa0\x80\x81", R"("\U000e0001")"},      // tag character (format)
        {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},      // unassigned
        {"e\xcc\x81", "\"e\xcc\x81\""},               // combining mark is printable
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

TEST(TextTrim, GoWhiteSpace) {
    struct Case {
        std::string in;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {"  a b  ", "a b"},
        {"\t\n\v\f\r x \r\n", "x"},
        {"\xc2\x85\xc2\xa0x\xe3\x80\x80", "x"},              // U+0085, U+00A0, U+3000
        {"\xe2\x80\x80\xe2\x80\x8ax\xe2\x80\xa8\xe2\x80\xa9", "x"},  // U+2000, U+200A, U+2028, U+2029
        {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},                  // zero-width space is not white space
        {" \xff ", "\xff"},                                  // an invalid byte stops trimming
        {" \xa0", "\xa0"},                                   // lone continuation byte is not U+00A0
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.trimmed) << c.in;
    EXPECT_EQ(trimRight(" a \u3000\n"), " a");
}

// Blank means all white space; the text chosen is returned untrimmed, so a
// caller that wants it trimmed trims it.
TEST(TextTrim, FirstNonBlank) {
    EXPECT_EQ(firstNonBlank({"", " \t", " x ", "y"}), " x ");
    EXPECT_EQ(firstNonBlank({"", "\u00a0", "\u3000\n"}), "");
    EXPECT_EQ(firstNonBlank({"\xe2\x80\x8b", "y"}), "\xe2\x80\x8b");  // zero-width space is not blank
    EXPECT_EQ(firstNonBlank({}), "");
    EXPECT_EQ(trimSpace(firstNonBlank({" ", "\t a \n", "b"})), "a");
}

TEST(TextUtf8, ValidityAndRepair) {
    EXPECT_TRUE(utf8::isValid("plain \xc3\xa9 \xf0\x9f\x98\x80"));
    EXPECT_FALSE(utf8::isValid("\xc3"));
    EXPECT_FALSE(utf8::isValid("\xed\xa0\x80"));
    EXPECT_FALSE(utf8::isValid("\xf4\x90\x80\x80"));
    EXPECT_EQ(utf8::toValid("a\xffz\xc3"), "a\xef\xbf\xbdz\xef\xbf\xbd");
    EXPECT_EQ(utf8::toValid("ok"), "ok");
}

// Every case mapping reads a byte that is not valid UTF-8 as U+FFFD, the way
// Go's strings package does.
TEST(TextCase, SimpleMappingsAndFolding) {
    EXPECT_EQ(toUpper("stra\u00dfe\xff"), "STRA\u00dfE\xef\xbf\xbd") << "simple mapping keeps \u00df";
    EXPECT_EQ(toLower("\u00c4B_C\xff"), "\u00e4b_c\xef\xbf\xbd");
    EXPECT_EQ(toLowerASCII("Hello.\u00c4"), "hello.\u00c4");
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Tool_Request", "TOOL_REQUEST", true},
        {"TOOL", "TOOLS", false},
        {"\u212a", "k", true},            // Kelvin sign folds to k
        {"\u03c3", "\u03a3", true},      // sigma
        {"\u03c2", "\u03c3", true},      // final sigma is in sigma's class
        {"\u0130", "i", false},           // dotted capital I has no simple folding
        {"\xff", "\xfe", true},          // both read as U+FFFD
        {"\xff", "\xef\xbf\xbd", true},
        {"a", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(join({"a", "b", ""}, ", "), "a, b, ");
    EXPECT_EQ(join({}, ", "), "");
}

}  // namespace
}  // namespace vk::text
