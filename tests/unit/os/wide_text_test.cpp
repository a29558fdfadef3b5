// The conversions at the Windows API's edge, tested on every system.
#include <gtest/gtest.h>

#include <string>

#include "os/wide_text.h"

namespace {

using vk::os::completeUTF8Prefix;
using vk::os::toUTF16;
using vk::os::toUTF8;

TEST(WideText, ValidTextRoundTrips) {
    const std::string texts[] = {
        "",
        "plain ascii\n",
        "Gr\xC3\xBC\xC3\x9F" "e",                 // Grüße: two-byte sequences
        "\xE6\x97\xA5\xE6\x9C\xAC",               // 日本: three bytes
        "\xF0\x9F\x98\x80 smile",                 // U+1F600: a surrogate pair
        "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",           // U+FFFF and U+10FFFF, the edges
        std::string("nul\0inside", 10),
    };
    for (const auto& text : texts) EXPECT_EQ(toUTF8(toUTF16(text)), text) << text;
    EXPECT_EQ(toUTF16("\xC3\xBC"), u"\u00FC");
    EXPECT_EQ(toUTF16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
}

TEST(WideText, InvalidBytesBecomeOneReplacementEach) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},                        // cut at the end
        {"\xE2\x82", u"\uFFFD\uFFFD"},              // cut: one for each byte, as Go decodes
        {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xE6\x97x", u"\uFFFD\uFFFDx"},
    };
    for (const auto& c : cases) EXPECT_EQ(toUTF16(c.utf8), c.utf16) << c.utf8;
}

TEST(WideText, LoneSurrogatesBecomeReplacements) {
    EXPECT_EQ(toUTF8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(toUTF8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
    EXPECT_EQ(toUTF8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");  // high half at the end
}

// A console write may cut a character; the cut part waits for the rest.
TEST(WideText, CompletePrefixLeavesOnlyACutCharacter) {
    struct Case {
        std::string text;
        size_t complete;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"ab\xC3", 2},
        {"ab\xE6\x97", 2},
        {"ab\xF0\x9F\x98", 2},
        {"ab\xF0\x9F\x98\x80", 6},
        {"ab\xFF", 3},          // never valid: nothing to wait for
        {"ab\xE6x", 4},         // already broken
        {"\x80\x80", 2},        // stray continuation bytes
        {"\xC3\xBC\xC3", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(completeUTF8Prefix(c.text), c.complete) << c.text;
}

}  // namespace
