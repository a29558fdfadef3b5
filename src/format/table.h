// The text table every list command prints: centred upper-case header, a
// separator line, numbers aligned right, multi-line cells, display widths
// that know East Asian wide characters.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/terminal_colour.h"

namespace vk::format {

// The colour of a column's cell, from its text as shown (text::Colour::None
// leaves it as it is).
using CellColour = text::Colour (*)(std::string_view cell);

// The layout of the table below, for rows written one at a time: every cell
// is fitted first (the widths), then the header and the rows are written.
// Table lays out its rows with it; a list too large to hold twice is laid
// out from two reads of its answer.
class TableLayout {
public:
    explicit TableLayout(std::vector<std::string> headers);
    // Cells are shown for a terminal: their control characters made visible
    // (line feeds stay, as the breaks of multi-line cells) before they are
    // measured and written. The titles are the program's own.
    void showControls(bool on) { showControls_ = on; }
    // Cells of the coloured columns are written in their colour: each line
    // of a cell its own span, the padding outside it. Widths are measured
    // without the colour, so the columns stay where they are.
    void showColours(bool on) { showColours_ = on; }
    void colourColumn(size_t column, CellColour colourOf);
    // At least this many columns; those past the titles have none.
    void widen(size_t columns);
    size_t columnCount() const { return widths_.size(); }
    // Widens a column (below columnCount()) to the widest line of the text.
    void fit(size_t column, std::string_view text);
    // Appends the header lines and the separator.
    void writeHeader(std::string& out) const;
    // Appends one row, one line for each line of its tallest cell; missing
    // cells and missing lines are blank.
    void writeRow(std::string& out, std::span<const std::string_view> cells);

private:
    void writeCells(std::string& out, std::span<const std::string_view> cells);

    std::vector<std::string> headers_;
    std::vector<size_t> widths_;
    std::vector<std::vector<std::string_view>> lines_;  // reused for every row
    bool showControls_ = false;
    bool showColours_ = false;
    std::vector<CellColour> colourOf_;  // by column; null: not coloured
    std::vector<std::string> shown_;  // a row's cells as shown, when any changed
    std::vector<std::string_view> shownCells_;
};

// Writes a laid-out table to a stream in pieces of about 64 kB: the header
// when made, then each row as it comes; finish() writes what is left. A
// layout written to a terminal is set to show its cells' control characters
// before its first fit (showControls(format::showsControls(out))); it shows
// colours when the stream does (format/colour.h).
class TableStream {
public:
    TableStream(TableLayout& layout, std::ostream& out);
    void writeRow(std::span<const std::string_view> cells);
    void finish();

private:
    TableLayout& layout_;
    std::ostream& out_;
    std::string buffer_;
};

class Table {
public:
    explicit Table(std::vector<std::string> headers);
    void append(const std::vector<std::string>& row);
    // Colours the column's cells where the stream shows colours.
    void colourColumn(size_t column, CellColour colourOf);
    // Room for about this many bytes of cell text; untouched room costs no memory.
    void reserveText(size_t bytes) { text_.reserve(bytes); }
    // Cells are shown as the stream shows text (format/shown_text.h).
    void render(std::ostream& out) const;
    // The table as a text, cells as received.
    std::string render() const;
    size_t rowCount() const { return rowEnd_.size(); }

private:
    size_t cellCount(size_t row) const { return rowEnd_[row] - (row == 0 ? 0 : rowEnd_[row - 1]); }
    std::string_view cell(size_t row, size_t column) const;
    std::span<const std::string_view> rowCells(size_t row, std::vector<std::string_view>& cells) const;

    std::vector<std::string> headers_;
    std::vector<std::pair<size_t, CellColour>> colours_;
    // Rows are kept compactly: every cell's text back to back, the end offset
    // of each cell, and the end (in cells) of each row.
    std::string text_;
    std::vector<size_t> cellEnd_;
    std::vector<size_t> rowEnd_;
};

// Display width in terminal cells (colour sequences count 0).
size_t displayWidth(std::string_view text);

}  // namespace vk::format
