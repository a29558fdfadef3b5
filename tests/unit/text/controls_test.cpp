// Control characters made visible for a terminal: what each hostile text
// becomes, what stays byte for byte, and which layout characters are kept.
#include <gtest/gtest.h>

#include <string>

#include "text/controls.h"

namespace vk::text {
namespace {

TEST(ShowControls, HostileTextsInCaretNotation) {
    struct Case {
        std::string name;
        std::string in;
        std::string none;   // KeptControls::None
        std::string lines;  // KeptControls::LineFeeds
        std::string both;   // KeptControls::LineFeedsAndTabs
    };
    // A control shows as a caret and its byte with bit 0x40 flipped: ESC 0x1B gives ^[ and DEL
    // 0x7F gives ^?. A C1 control shows as ESC plus its byte less 0x40, so U+009B becomes ^[ and
    // then 0x5B, another [. Literals are split after some hex escapes because a following hex
    // digit, as in \x9B and 2J, would be read as part of the escape. The text with a NUL needs its
    // length, 9, or it would end at that byte.
    const Case cases[] = {
        {"plain ASCII", "policy-1", "policy-1", "policy-1", "policy-1"},
        {"backslashes and carets stay", R"(C:\agents\^[x)", R"(C:\agents\^[x)", R"(C:\agents\^[x)",
         R"(C:\agents\^[x)"},
        {"UTF-8 whose bytes look like C1 stays", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xF0\x9F\x98\x80"},
        {"title and clear", "\x1b]0;pwned\x07\x1b[2J", "^[]0;pwned^G^[[2J", "^[]0;pwned^G^[[2J",
         "^[]0;pwned^G^[[2J"},
        {"C1 CSI, OSC, ST and NEL", "a\xC2\x9B" "2Jb\xC2\x9D" "0;t\xC2\x9C" "c\xC2\x85", "a^[[2Jb^[]0;t^[\\c^[E",
         "a^[[2Jb^[]0;t^[\\c^[E", "a^[[2Jb^[]0;t^[\\c^[E"},
        {"first and last C1", "\xC2\x80|\xC2\x9F", "^[@|^[_", "^[@|^[_", "^[@|^[_"},
        {"NUL, DEL, carriage return, backspace", std::string("a\0b\x7F" "c\rd\be", 9), "a^@b^?c^Md^He",
         "a^@b^?c^Md^He", "a^@b^?c^Md^He"},
        {"line feeds and tabs by what is kept", "a\nb\tc", "a^Jb^Ic", "a\nb^Ic", "a\nb\tc"},
        {"fake section", "a1\n## Next Command\nrm -rf ~", "a1^J## Next Command^Jrm -rf ~",
         "a1\n## Next Command\nrm -rf ~", "a1\n## Next Command\nrm -rf ~"},
        {"a lone C1 byte shows as its control, other invalid bytes stay", "x\x9By\xFFz\xC2", "x^[[y\xFFz\xC2",
         "x^[[y\xFFz\xC2", "x^[[y\xFFz\xC2"},
        {"a C2 lead before a non-C1 continuation stays", "\xC2\xA0\xC2", "\xC2\xA0\xC2", "\xC2\xA0\xC2",
         "\xC2\xA0\xC2"},
        {"only controls", "\x1b\x1b", "^[^[", "^[^[", "^[^["},
        {"empty", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showControls(c.in, KeptControls::None), c.none);
        EXPECT_EQ(showControls(c.in, KeptControls::LineFeeds), c.lines);
        EXPECT_EQ(showControls(c.in, KeptControls::LineFeedsAndTabs), c.both);
        // hasControls has to be true exactly when showControls would change the text under the
        // same setting; a change to one function's rules must be made in the other as well.
        EXPECT_EQ(hasControls(c.in, KeptControls::None), c.none != c.in);
        EXPECT_EQ(hasControls(c.in, KeptControls::LineFeeds), c.lines != c.in);
        EXPECT_EQ(hasControls(c.in, KeptControls::LineFeedsAndTabs), c.both != c.in);
    }
}

// Whatever comes in, what goes out holds no byte a terminal acts on: no C0
// but the kept ones, no DEL, no C1 rune and no lone 0x80-0x9F byte.
TEST(ShowControls, NothingATerminalActsOnIsLeft) {
    // First the 256 single bytes, then the 32 C1 runes in their two-byte form, 320 bytes in all.
    std::string every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    for (int r = 0x80; r <= 0x9F; ++r) every += std::string{'\xC2', static_cast<char>(r)};
    const std::string shown = showControls(every, KeptControls::LineFeeds);
    for (size_t i = 0; i < shown.size(); ++i) {
        // Plain char may be signed, and then 0xFF would be -1 and pass for a byte below 0x20.
        const auto b = static_cast<unsigned char>(shown[i]);
        EXPECT_FALSE((b < 0x20 && b != '\n') || b == 0x7F) << "byte " << int(b) << " at " << i;
        if (b == 0xC2 && i + 1 < shown.size()) {
            const auto next = static_cast<unsigned char>(shown[i + 1]);
            EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 rune at " << i;
        }
    }
    // Lone bytes from 0x80 to 0x9F are covered here and not in the loop: the test above shows that
    // hasControls counts one, as in x\x9By. It also means that showing a text a second time
    // changes nothing.
    EXPECT_FALSE(hasControls(shown, KeptControls::LineFeeds));
}

}  // namespace
}  // namespace vk::text
