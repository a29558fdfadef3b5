// Tables and texts written to a stream marked as a terminal show their
// cells' control characters, measured after they are made visible; an
// unmarked stream gets the cells byte for byte.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "format/shown_text.h"
#include "format/table.h"

namespace vk::format {
namespace {

// Sets the mark before rendering and uses a new stream each time, so one test can compare marked
// and unmarked output.
std::string renderTo(const Table& table, bool terminal) {
    std::ostringstream out;
    setShowsControls(out, terminal);
    table.render(out);
    return out.str();
}

// Splits at newlines without keeping them; a final newline does not produce an extra empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ShownTable, HostileCellsAreShownAndAligned) {
    Table table({"NAME", "STATUS"});
    table.append({"\x1b]0;pwned\x07\x1b[2J", "ok"});
    // The bytes C2 9B are the one-character form of ESC [ and are shown the same way, as ^[[. The
    // literal is split because "2" is a hex digit and would otherwise be read as part of \x9B.
    table.append({"a\xC2\x9B" "2J", "two\nlines\r"});
    table.append({"tab\there", "7"});

    // The first cell is 17 cells wide once made visible, and that width, not the raw one, sets the
    // column. A newline still starts a new line inside the cell, while the carriage return becomes
    // ^M.
    EXPECT_EQ(renderTo(table, true),
              "        NAME        | STATUS   \n"
              "--------------------+----------\n"
              "  ^[]0;pwned^G^[[2J | ok       \n"
              "  a^[[2J            | two      \n"
              "                    | lines^M  \n"
              "  tab^Ihere         |       7  \n");
}

TEST(ShownTable, AnUnmarkedStreamGetsTheCellsAsReceived) {
    Table table({"NAME"});
    table.append({"\x1b[2J"});
    const std::string raw = renderTo(table, false);
    EXPECT_EQ(raw, table.render());
    EXPECT_NE(raw.find("\x1b[2J"), std::string::npos);
}

// The two-pass list writer measures the cells as they will be shown too.
TEST(ShownTable, ALayoutWrittenRowByRowMeasuresShownCells) {
    TableLayout layout({"ID", "NOTE"});
    // Set before the first fit, because fit measures cells and must count their visible form: the
    // raw escape would count as no cells, but ^[[31mred takes 9.
    layout.showControls(true);
    layout.widen(2);
    const std::vector<std::vector<std::string_view>> rows = {{"\x1b[31mred", "x"}, {"b", "\xC2\x9D" "0;t\x07"}};
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) layout.fit(c, row[c]);
    std::ostringstream out;
    TableStream stream(layout, out);
    for (const auto& row : rows) stream.writeRow(row);
    stream.finish();
    const auto lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "  ^[[31mred | x         ");
    EXPECT_EQ(lines[3], "  b         | ^[]0;t^G  ");
    // Comparing cells with a byte count works because the header line is plain ASCII, where both
    // are equal.
    for (const auto& line : lines) EXPECT_EQ(displayWidth(line), lines[0].size()) << line;
}

// ESC is made visible in all three. They differ in layout characters: line replaces newline and
// tab, value keeps the newline only, and block keeps both.
TEST(ShownText, ThreePlacesKeepDifferentLayoutCharacters) {
    const std::string hostile = "id\n## Next\tx\x1b[2J";
    const ShownText terminal(true);
    EXPECT_EQ(terminal.line(hostile), "id^J## Next^Ix^[[2J");
    EXPECT_EQ(terminal.value(hostile), "id\n## Next^Ix^[[2J");
    EXPECT_EQ(terminal.block(hostile), "id\n## Next\tx^[[2J");
    const ShownText pipe(false);
    for (const auto& shown : {pipe.line(hostile), pipe.value(hostile), pipe.block(hostile)})
        EXPECT_EQ(shown, hostile);

    std::ostringstream marked, unmarked;
    setShowsControls(marked, true);
    EXPECT_TRUE(ShownText(marked).showsControls());
    EXPECT_FALSE(ShownText(unmarked).showsControls());
}

}  // namespace
}  // namespace vk::format
