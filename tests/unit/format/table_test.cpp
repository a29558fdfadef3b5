/*
 * Pins the exact text of rendered tables and the rules beneath them: how titles are rewritten,
 * which cells count as numbers and how many terminal cells a text takes. Rendering depends on all
 * three, since a title or cell is measured in terminal cells, the widest sets its column, and the
 * number pattern decides on which side a cell is padded. The last tests cover the one width that
 * depends on surroundings, that of ambiguous characters, with the environment passed in as a
 * function so that the real one plays no part.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "format/table.h"
#include "format/table_text.h"

namespace vk::format {
namespace {

// The first column is 9 cells wide because of echo-tool. NAME is centred in it with 5 blanks to
// share, 2 on the left and 3 on the right, so an odd blank goes to the right.
TEST(FormatTable, WorkedExample) {
    Table t({"NAME", "COUNT"});
    t.append({"echo-tool", "3"});
    t.append({"db", "12"});
    EXPECT_EQ(t.render(),
              "    NAME    | COUNT  \n"
              "------------+--------\n"
              "  echo-tool |     3  \n"
              "  db        |    12  \n");
}

TEST(FormatTable, EmptyTablePrintsHeaderAndSeparator) {
    EXPECT_EQ(Table({"ID", "BASE_URL"}).render(),
              "  ID | BASE URL  \n"
              "-----+-----------\n");
}

// Alignment is decided for each cell, not for the column. The blanks in " -7.5 " count towards its
// width, so it takes 6 cells and sets the column, which leaves "1,234" with one blank of fill in
// front.
TEST(FormatTable, AlignmentByNumberPattern) {
    Table t({"n", "mixed"});
    t.append({"5", "5%"});
    t.append({"12", "beta"});
    t.append({"1,234", "1e5"});
    t.append({" -7.5 ", ""});
    EXPECT_EQ(t.render(),
              "    N    | MIXED  \n"
              "---------+--------\n"
              "       5 | 5%     \n"
              "      12 | beta   \n"
              "   1,234 | 1e5    \n"
              "   -7.5  |        \n");
}

// A row is as high as its tallest cell, and the shorter cells are filled with blank lines so the
// bars go on. The number of columns comes from the longest row when that exceeds the titles.
TEST(FormatTable, MultiLineCellsAndRaggedRows) {
    Table t({"key", "value"});
    t.append({"a", "first\nsecond line", "extra"});
    t.append({"b"});
    // The third column has no title; the row with one cell has empty cells.
    EXPECT_EQ(t.render(),
              "  KEY |    VALUE    |        \n"
              "------+-------------+--------\n"
              "  a   | first       | extra  \n"
              "      | second line |        \n"
              "  b   |             |        \n");
}

TEST(FormatTable, MultiLineTitles) {
    Table t({"first\nline", "x"});
    t.append({"1", "2"});
    EXPECT_EQ(t.render(),
              "  FIRST | X  \n"
              "  LINE  |    \n"
              "--------+----\n"
              "      1 | 2  \n");
}

TEST(FormatTable, WideCharactersAndColourKeepBarsAligned) {
    Table t({"name", "x"});
    t.append({"\xe4\xb8\xad\xe6\x96\x87", "1"});    // two wide characters: 4 cells
    t.append({"\x1b[31mred\x1b[0m", "2"});          // colour sequences take no cells
    // The wide text fills 4 cells, the same as NAME. "red" takes 3 without its escapes, so it gets
    // one blank of fill.
    EXPECT_EQ(t.render(),
              "  NAME | X  \n"
              "-------+----\n"
              "  \xe4\xb8\xad\xe6\x96\x87 | 1  \n"
              "  \x1b[31mred\x1b[0m  | 2  \n");
}

TEST(FormatTable, TitleTransformKeepsRawWidth) {
    // The raw title is wider than the shown one: "  a_b  " counts 7 cells.
    Table t({"  a_b  ", "v1.2"});
    t.append({"x", "y"});
    // The separator's first part has 10 dashes: 7 for the raw title and 3 for the margins.
    // Measuring the shown "A B" would give 6.
    EXPECT_EQ(t.render(),
              "    A B   | V1.2  \n"
              "----------+-------\n"
              "  x       | y     \n");
}

// Underscores become blanks. A dot becomes a blank when a neighbour is a letter, as in "x.1", and
// stays between digits or at the edge of a number. Outer blanks are trimmed, but "__" keeps one
// blank so that the title does not vanish.
TEST(FormatTable, HeaderTitle) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"BASE_URL", "BASE URL"},
        {"name", "NAME"},
        {"v1.2", "V1.2"},
        {"1.5", "1.5"},
        {"a.b", "A B"},
        {"x.1", "X 1"},
        {"1.x", "1 X"},
        {".5", ".5"},
        {"5.", "5."},
        {".", "."},
        {"a._1", "A  1"},
        {"_.1", ".1"},     // the left neighbour is already a blank when the dot is looked at
        {"__", " "},
        {"", ""},
        {"  spaced  ", "SPACED"},
        {"stra\xc3\x9f" "e \xc3\xa9t\xc3\xa9", "STRA\xc3\x9f" "E \xc3\x89T\xc3\x89"},
    };
    for (const auto& c : cases) EXPECT_EQ(headerTitle(c.in), c.want) << c.in;
}

// A number is an optional minus, digits with either no commas or commas at every third digit, and
// optionally a dot with digits on both sides. Only ASCII digits count, so an Arabic-Indic three is
// refused.
TEST(FormatTable, NumberPattern) {
    struct Case {
        const char* in;
        bool number;
    };
    const Case cases[] = {
        {"0", true},        {"5", true},        {"-12", true},       {"1,234", true},
        {"12,345,678", true}, {"1234567", true}, {"3.14", true},      {"-1,234.50", true},
        {"", false},        {"-", false},       {"1.", false},       {".5", false},
        {"1,23", false},    {"1234,567", false}, {"1,2345", false},  {"1,,234", false},
        {"5%", false},      {"1e5", false},     {"+5", false},       {"1.2.3", false},
        {"--1", false},     {"1,234,", false},  {"\xd9\xa3", false},  {"12a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looksLikeNumber(c.in), c.number) << c.in;
}

TEST(FormatDisplayWidth, CountsTerminalCells) {
    struct Case {
        // A std::string and not a C string, so that one row can hold a NUL byte by giving its
        // length.
        std::string in;
        size_t width;
    };
    const Case cases[] = {
        {"", 0},
        {"plain", 5},
        {"caf\xc3\xa9", 4},
        {"\xe4\xb8\xad\xe6\x96\x87", 4},                 // CJK: wide
        {"\xef\xbc\xa1", 2},                             // fullwidth A
        {"\xf0\x9f\x98\x80", 2},                         // emoji: wide
        {"e\xcc\x81", 1},                                // combining acute
        {"\xe0\xa4\x95\xe0\xa4\xbe", 1},                 // Devanagari vowel sign (Mc) counts 0
        {"a\xe2\x80\x8b" "b", 2},                        // zero-width space (Cf)
        {"tab\there", 7},                                // control
        {std::string("\x00x", 2), 1},
        {"\xf4\x8f\xbf\xbf", 0},                         // unassigned
        {"bad\xff", 4},                                  // invalid byte counts 1
        {"\x1b[0m", 0},
        {"\x1b[1;31mred\x1b[0m", 3},
        {"\x1b[38;5;196mx\x1b[K", 1},
        {"\x1b[|x", 1},
        {"\x1b[1234mx", 7},                              // not a colour sequence: ESC is 0, "[1234mx" is 7
        {"\x1b[1;mx", 5},
        {"\x1b]x", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(displayWidth(c.in), c.width) << c.in;
}

// Printable ASCII is counted eight bytes at a time; any other byte, at any
// place in those eight or in the few after them, must still be seen.
TEST(FormatDisplayWidth, EveryByteAtEveryPlaceOfAPlainText) {
    // The counter is an int because an unsigned char would wrap at 255 and never end the loop. A
    // length of 19 is two blocks of eight and three more bytes, so each position in a block and in
    // the rest is tried.
    for (int byte = 0; byte < 256; ++byte) {
        for (size_t at = 0; at < 19; ++at) {
            std::string text(19, 'x');
            text[at] = static_cast<char>(byte);
            // Control bytes and DEL take no cell, which leaves 18. A byte from 0x80 up is invalid
            // UTF-8 on its own and counts 1, like a printable one.
            const size_t want = byte >= 0x20 && byte < 0x7F ? 19 : byte < 0x80 ? 18 : 19;  // a stray byte counts 1
            EXPECT_EQ(displayWidth(text), want) << "byte " << byte << " at " << at;
        }
    }
}

TEST(FormatDisplayWidth, AmbiguousCharactersFollowTheSetting) {
    const std::string ambiguous = "\xc2\xb1\xe2\x91\xa0";  // plus-minus sign, circled one
    EXPECT_EQ(displayWidthWith(ambiguous, 1), 2u);
    EXPECT_EQ(displayWidthWith(ambiguous, 2), 4u);
    EXPECT_EQ(displayWidthWith("\xe4\xb8\xad", 1), 2u);  // wide stays wide

    struct Case {
        std::map<std::string, std::string> env;
        size_t width;
    };
    // The program's own variable comes first, then LC_ALL, LC_CTYPE and LANG; the first one set
    // decides, so LC_ALL=C hides a Korean LC_CTYPE. A value such as "wide" is neither 1 nor 2 and
    // is passed over in favour of the locale.
    const Case cases[] = {
        {{}, 1},
        {{{"LANG", "ja_JP.UTF-8"}}, 2},
        {{{"LANG", "en_US.UTF-8"}}, 1},
        {{{"LC_CTYPE", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}}, 2},
        {{{"LC_ALL", "C"}, {"LC_CTYPE", "ko_KR.UTF-8"}}, 1},
        {{{"LC_ALL", "ko_KR.UTF-8"}}, 2},
        {{{"VELKARION_AMBIGUOUS_WIDTH", "2"}, {"LANG", "en_US.UTF-8"}}, 2},
        {{{"VELKARION_AMBIGUOUS_WIDTH", "1"}, {"LANG", "ja_JP.UTF-8"}}, 1},
        {{{"VELKARION_AMBIGUOUS_WIDTH", "wide"}, {"LANG", "ja_JP.UTF-8"}}, 2},
    };
    for (const auto& c : cases) {
        const auto width = ambiguousWidthFrom([&](const char* name) {
            auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        });
        EXPECT_EQ(width, c.width);
    }
}

// Where there is a console (Windows), its output code page decides instead
// of the locale; the variable still overrides it.
TEST(AmbiguousWidth, TheConsoleCodePageDecidesWhereThereIsOne) {
    struct Case {
        unsigned codePage;
        std::map<std::string, std::string> env;
        size_t width;
    };
    // The rows with LANG show that the locale is not asked once a code page is known: 1252 stays
    // at 1 under a Japanese locale and 932 stays at 2 under an English one.
    const Case cases[] = {
        {932, {}, 2},
        {936, {}, 2},
        {949, {}, 2},
        {950, {}, 2},
        {51932, {}, 2},
        {65001, {}, 1},
        {437, {}, 1},
        {0, {}, 1},  // no console at all
        {20932, {}, 1},
        {1252, {{"LANG", "ja_JP.UTF-8"}}, 1},
        {932, {{"LANG", "en_US.UTF-8"}}, 2},
        {932, {{"VELKARION_AMBIGUOUS_WIDTH", "1"}}, 1},
        {65001, {{"VELKARION_AMBIGUOUS_WIDTH", "2"}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        const auto env = [&](const char* name) {
            auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        };
        EXPECT_EQ(ambiguousWidthFrom(env, c.codePage), c.width);
        // ambiguousWidthForCodePage gets no environment, so it is compared only where no variable
        // could have changed the answer. The row for 932 with the override wants 1, which the code
        // page alone would not give.
        if (c.env.empty()) {
            EXPECT_EQ(ambiguousWidthForCodePage(c.codePage), c.width);
        }
    }
}

}  // namespace
}  // namespace vk::format
