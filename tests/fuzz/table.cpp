// The text table and display widths with arbitrary bytes in the cells, also
// as it is shown on a terminal (control characters made visible).
// Input: rows separated by byte 0x02, cells by byte 0x01; the first row
// gives the titles, kept to the letters, digits, blanks, "_" and "." that
// the program's own titles use.
#include <sstream>
#include <string>
#include <vector>

#include "format/shown_text.h"
#include "format/table.h"
#include "format/table_text.h"
#include "fuzz_support.h"
#include "text/controls.h"

using namespace vk;

namespace {

bool titleByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
           c == '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto rows = fuzz::splitAt(fuzz::bytesOf(data, size), "\x02");
    std::vector<std::string> titles = fuzz::splitAt(rows[0], "\x01");
    for (auto& t : titles) std::erase_if(t, [](char c) { return !titleByte(c); });

    format::Table table(titles);
    size_t expectedLines = 2;
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto cells = fuzz::splitAt(rows[r], "\x01");
        table.append(cells);
        size_t height = 1;
        for (const auto& c : cells) height = std::max<size_t>(height, 1 + std::count(c.begin(), c.end(), '\n'));
        expectedLines += height;
    }
    const std::string out = table.render();
    // The same table on a terminal: the cells' control characters shown.
    std::ostringstream terminal;
    format::setShowsControls(terminal, true);
    table.render(terminal);
    const std::string shown = terminal.str();

    for (const std::string* rendered : {&out, &shown}) {
        fuzz::require(!rendered->empty() && rendered->back() == '\n', "the table ends with a line break");
        const auto lines = fuzz::splitAt(std::string_view(*rendered).substr(0, rendered->size() - 1), "\n");
        fuzz::require(lines.size() == expectedLines, "one line per header, separator and cell line", *rendered);
        const size_t width = format::displayWidth(lines[0]);
        for (const auto& line : lines) {
            fuzz::require(format::displayWidth(line) == width,
                          "every line of the table has the same display width", *rendered);
        }
        const std::string& separator = lines[1];
        fuzz::require(separator.size() == width && separator.find_first_not_of("-+") == std::string::npos,
                      "the separator line is dashes and crossings", separator);
    }
    fuzz::require(!text::hasControls(shown, text::KeptControls::LineFeeds),
                  "a table on a terminal holds no control character but its line feeds", shown);
    std::ostringstream pipe;
    table.render(pipe);
    fuzz::require(pipe.str() == out, "a table through a pipe holds the cells as they are");

    // Display widths: ambiguous characters count one or two cells, never
    // less with two; no character counts more than two.
    for (const auto& row : rows) {
        const size_t narrow = format::displayWidthWith(row, 1);
        const size_t wide = format::displayWidthWith(row, 2);
        fuzz::require(narrow <= wide && wide <= 2 * row.size(), "ambiguous characters widen, at most two cells each");
    }
    return 0;
}
