// Colour: when a stream shows it, which words get which colour, and tables
// whose coloured columns stay aligned with wide and ambiguous characters.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "format/colour.h"
#include "format/shown_text.h"
#include "format/table.h"
#include "support/colours.h"

namespace vk::format {
namespace {

using testing::withoutColours;

// Reads the rows as an order of precedence: a non-empty NO_COLOR beats everything, then a
// CLICOLOR_FORCE other than 0, then CLICOLOR=0 and TERM=dumb, and last whether the stream is a
// terminal. Readying the terminal comes after all of these, and a terminal that cannot be readied
// gets no colour even when it is forced.
TEST(Colours, TheEnvironmentAndTheTerminalDecide) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool terminal;
        bool ready;  // what the terminal says when it is readied
        bool want;
        bool readied;  // whether it was readied: only when colour would go to it
    };
    const Case cases[] = {
        {"a terminal", {}, true, true, true, true},
        {"a pipe", {}, false, true, false, false},
        {"a TERM that has colours", {{"TERM", "xterm-256color"}}, true, true, true, true},
        {"NO_COLOR", {{"NO_COLOR", "1"}}, true, true, false, false},
        {"NO_COLOR of any value", {{"NO_COLOR", "0"}}, true, true, false, false},
        {"NO_COLOR empty changes nothing", {{"NO_COLOR", ""}}, true, true, true, true},
        {"CLICOLOR=0", {{"CLICOLOR", "0"}}, true, true, false, false},
        {"CLICOLOR=1 is no force", {{"CLICOLOR", "1"}}, false, true, false, false},
        {"TERM=dumb", {{"TERM", "dumb"}}, true, true, false, false},
        {"CLICOLOR_FORCE through a pipe", {{"CLICOLOR_FORCE", "1"}}, false, true, true, false},
        {"CLICOLOR_FORCE=0 is no force", {{"CLICOLOR_FORCE", "0"}}, false, true, false, false},
        {"CLICOLOR_FORCE over CLICOLOR=0", {{"CLICOLOR_FORCE", "yes"}, {"CLICOLOR", "0"}}, false, true, true, false},
        {"CLICOLOR_FORCE over TERM=dumb", {{"CLICOLOR_FORCE", "1"}, {"TERM", "dumb"}}, true, true, true, true},
        {"NO_COLOR over CLICOLOR_FORCE", {{"NO_COLOR", "x"}, {"CLICOLOR_FORCE", "1"}}, true, true, false, false},
        {"a console that cannot take escapes", {}, true, false, false, true},
        {"forced, on a console that cannot take escapes", {{"CLICOLOR_FORCE", "1"}}, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int readied = 0;
        // An unset variable reads as an empty string here, so coloursWanted cannot tell unset from
        // empty. The row with an empty NO_COLOR relies on this to get the same answer as the row
        // with no variables.
        const GetEnv env = [&](const std::string& name) {
            auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        };
        // The callback stands in for readying the terminal and counts its calls, so the count is
        // only meaningful after this line has run.
        EXPECT_EQ(coloursWanted(env, c.terminal, [&] { ++readied; return c.ready; }), c.want);
        // Readying must not happen when its answer is not needed. With CLICOLOR_FORCE=1 through a
        // pipe, colour is wanted and the count stays 0; with the same force on a terminal the
        // count is 1, and the false answer turns colour off.
        EXPECT_EQ(readied, c.readied ? 1 : 0);
    }
}

// The lookups ignore case, and "completed " shows that a trailing blank does not matter either.
// The rest of the word must match in full: COMPLETED followed by the visible form of an escape
// sequence gets no colour, so a status with something appended cannot pass for a real one.
TEST(Colours, WordsPeopleScanFor) {
    struct Case {
        Colour (*colourOf)(std::string_view);
        const char* word;
        Colour want;
    };
    const Case cases[] = {
        {runStatusColour, "COMPLETED", Colour::Green},
        {runStatusColour, "completed ", Colour::Green},
        {runStatusColour, "FAILED", Colour::Red},
        {runStatusColour, "WAITING_APPROVAL", Colour::Yellow},
        {runStatusColour, "Running", Colour::Cyan},
        {runStatusColour, "QUEUED", Colour::None},
        {runStatusColour, "COMPLETED^[[2J", Colour::None},
        {runStatusColour, "", Colour::None},
        {checkColour, "pass", Colour::Green},
        {checkColour, "PASSED", Colour::Green},
        {checkColour, "warn", Colour::Yellow},
        {checkColour, "skipped", Colour::Yellow},
        {checkColour, "fail", Colour::Red},
        {checkColour, "failed", Colour::Red},
        {checkColour, "pending", Colour::None},
        {readinessColour, "yes", Colour::Green},
        {readinessColour, "no", Colour::Red},
        {readinessColour, "maybe", Colour::None},
    };
    for (const auto& c : cases) EXPECT_EQ(c.colourOf(c.word), c.want) << c.word;
}

TEST(Colours, ASpanClosesItselfAndAPenFollowsTheStream) {
    // A span carries its own reset, so text written after it is not coloured. With Colour::None or
    // an empty text no escape is written at all, which keeps empty cells free of stray bytes.
    EXPECT_EQ(text::coloured("FAILED", Colour::Red), "\x1b[31mFAILED\x1b[0m");
    EXPECT_EQ(text::coloured("Error:", Colour::BoldRed), "\x1b[1;31mError:\x1b[0m");
    EXPECT_EQ(text::coloured("QUEUED", Colour::None), "QUEUED");
    EXPECT_EQ(text::coloured("", Colour::Green), "");

    std::ostringstream marked, unmarked;
    // The mark belongs to one stream: setting it here leaves the other stream at its default,
    // which is no colour. Colours takes its answer from the stream it is built on, so the same
    // paint call gives two results.
    setShowsColours(marked, true);
    EXPECT_TRUE(showsColours(marked));
    EXPECT_FALSE(showsColours(unmarked));
    EXPECT_EQ(Colours(marked).paint("PASS", Colour::Green), "\x1b[32mPASS\x1b[0m");
    EXPECT_EQ(Colours(unmarked).paint("PASS", Colour::Green), "PASS");
}

// Renders into a fresh stream on each call, so no mark carries over from an earlier rendering.
// Both marks are set before render, which takes them from the stream, and they are independent:
// colours can be on with controls off.
std::string renderColoured(const Table& table, bool colours, bool controls = false) {
    std::ostringstream out;
    setShowsColours(out, colours);
    setShowsControls(out, controls);
    table.render(out);
    return out.str();
}

// Every line of a table as wide as its separator, in cells.
void expectAligned(const std::string& rendered) {
    // Compares cells and not bytes, because displayWidth counts a colour sequence as 0. A coloured
    // line has more bytes than the separator but must still have the same width.
    std::istringstream in(rendered);
    std::vector<size_t> widths;
    for (std::string line; std::getline(in, line);) widths.push_back(displayWidth(line));
    // Guards the call to front() below, which is undefined on an empty vector. A failed ASSERT
    // leaves only this helper, so the calling test goes on.
    ASSERT_FALSE(widths.empty());
    for (size_t w : widths) EXPECT_EQ(w, widths.front()) << rendered;
}

TEST(ColouredTable, TheWordIsColouredNotItsPadding) {
    Table t({"ID", "STATUS"});
    t.colourColumn(1, runStatusColour);
    t.append({"r1", "FAILED"});
    t.append({"r2", "QUEUED"});
    t.append({"r3", "WAITING_APPROVAL"});
    // WAITING_APPROVAL makes the column 16 cells wide. FAILED has 6 letters, so 10 blanks of fill
    // and 2 of margin follow it, and all 12 come after the reset. QUEUED has no colour and
    // therefore no escapes.
    EXPECT_EQ(renderColoured(t, true),
              "  ID |      STATUS       \n"
              "-----+-------------------\n"
              "  r1 | \x1b[31mFAILED\x1b[0m            \n"
              "  r2 | QUEUED            \n"
              "  r3 | \x1b[33mWAITING_APPROVAL\x1b[0m  \n");
    // Taking the colours out must give the plain table byte for byte, which proves that escapes
    // were not counted when the padding was worked out.
    EXPECT_EQ(withoutColours(renderColoured(t, true)), renderColoured(t, false));
    EXPECT_EQ(renderColoured(t, false).find('\x1b'), std::string::npos);
}

// Wide (two cells) and ambiguous (one or two, as the locale says) characters
// in the coloured column and beside it: with colour, every line is as wide
// as without, and taking the colours out gives the plain table back.
TEST(ColouredTable, WideAndAmbiguousCharactersStayAligned) {
    // Bytes, characters and cells all differ in these two texts: the first has 6 bytes and 4
    // cells, the second 7 bytes and 3 or 6 cells.
    const std::string wide = "\xe4\xb8\xad\xe6\x96\x87";           // two wide characters
    const std::string ambiguous = "\xc2\xb1\xe2\x91\xa0\xce\xa9";  // plus-minus, circled one, omega
    Table t({"NAME", "STATUS", "NOTE"});
    t.colourColumn(1, runStatusColour);
    t.append({wide, "COMPLETED", ambiguous});
    t.append({ambiguous, "FAILED", wide});
    t.append({"plain", wide + "RUNNING", "x"});     // no status word: not coloured
    t.append({"two\nlines", "RUNNING", "1,000"});  // a right-aligned number beside it
    t.append({"r" + ambiguous, "completed", ""});
    // Both settings for control characters are tried, since making them visible changes the cell
    // text that is measured and coloured.
    for (const bool controls : {false, true}) {
        const std::string coloured = renderColoured(t, true, controls);
        // No full table is spelled out here, because the width of the ambiguous characters depends
        // on where the test runs. Lines are compared with each other and with the plain rendering
        // instead, which holds for either width.
        expectAligned(coloured);
        EXPECT_EQ(withoutColours(coloured), renderColoured(t, false, controls));
        // The widest status is the two wide characters plus RUNNING, 4 + 7 = 11 cells. COMPLETED
        // takes 9, so 2 blanks of fill and 2 of margin follow its reset, and the three searched
        // for are found.
        EXPECT_NE(coloured.find("\x1b[32mCOMPLETED\x1b[0m   "), std::string::npos) << coloured;
        EXPECT_NE(coloured.find("\x1b[32mcompleted\x1b[0m"), std::string::npos) << coloured;
        EXPECT_NE(coloured.find("\x1b[36mRUNNING\x1b[0m"), std::string::npos) << coloured;
        // The lookup gets the whole cell, so RUNNING behind other text is no status and no cyan
        // may open in front of it.
        EXPECT_EQ(coloured.find("\x1b[36m" + wide), std::string::npos) << coloured;
    }
}

// A multi-line cell is coloured line by line, so no colour runs on into
// the bars and the cells of the next line.
TEST(ColouredTable, EachLineOfACellIsASpanOfItsOwn) {
    // This rule would give no colour to "worse" on its own. Both lines come out red below, so the
    // colour is chosen once from the whole cell and then applied to each of its lines.
    auto lineColour = [](std::string_view cell) { return cell.starts_with("bad") ? Colour::Red : Colour::None; };
    Table t({"A", "B"});
    t.colourColumn(0, lineColour);
    t.append({"bad\nworse", "x"});
    const std::string coloured = renderColoured(t, true);
    EXPECT_EQ(coloured,
              "    A   | B  \n"
              "--------+----\n"
              "  \x1b[31mbad\x1b[0m   | x  \n"
              "  \x1b[31mworse\x1b[0m |    \n");
    // Every line closes what it opens.
    std::istringstream in(coloured);
    for (std::string line; std::getline(in, line);) {
        // The search starts from the last opening, so a reset that stands before it does not
        // count. The header and separator have no opening and are skipped.
        const size_t open = line.rfind("\x1b[31m");
        if (open != std::string::npos) {
            EXPECT_NE(line.find("\x1b[0m", open), std::string::npos) << line;
        }
    }
}

// A layout written row by row (the generic list commands) shows colours
// when its stream does.
TEST(ColouredTable, ALayoutWrittenRowByRowFollowsTheStream) {
    for (const bool colours : {false, true}) {
        // The layout holds the widths and the colour rule, while the stream decides whether colour
        // is shown. Each cell is passed to fit before the first row is written, since a row
        // already written could not be widened later.
        TableLayout layout({"NAME", "READY"});
        layout.colourColumn(1, readinessColour);
        layout.fit(0, "p1");
        layout.fit(1, "yes");
        std::ostringstream out;
        setShowsColours(out, colours);
        TableStream stream(layout, out);
        // The row holds views, not copies. They point at string literals here, so they stay valid
        // for as long as writeRow needs them.
        const std::vector<std::string_view> row = {"p1", "yes"};
        stream.writeRow(row);
        stream.finish();
        // The first part is made a std::string because two C strings cannot be joined with +. Only
        // the escapes differ between the two passes: "yes" is followed by 2 blanks of fill and 2
        // of margin either way.
        EXPECT_EQ(out.str(), std::string("  NAME | READY  \n"
                                         "-------+--------\n"
                                         "  p1   | ") +
                                 (colours ? "\x1b[32myes\x1b[0m" : "yes") + "    \n");
    }
}

}  // namespace
}  // namespace vk::format
