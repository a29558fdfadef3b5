/*
 * Lays out text tables: cells are measured by display width, then a header, a separator and the
 * rows are written through a buffer. Table keeps its cells in one string with end offsets; its
 * render widens the layout for all rows, fits each cell, and only then writes. TableLayout holds
 * the column widths and forms the lines, while TableStream gathers them and passes them on in
 * blocks. The widths must be settled before a TableStream is made, because its constructor already
 * writes the header with them.
 */
#include "format/table.h"

#include <algorithm>
#include <sstream>

#include "format/colour.h"
#include "format/go_format.h"
#include "format/shown_text.h"
#include "format/table_text.h"
#include "text/ascii.h"
#include "text/controls.h"
#include "text/text.h"
#include "text/utf8.h"

namespace vk::format {
namespace {

constexpr size_t kFlushSize = 64 * 1024;

// Calls f for each line of text (split at line feeds).
template <class F>
void forEachLine(std::string_view text, F&& f) {
    // Empty text still yields one line, and a final line feed yields an empty last one, so the
    // number of calls matches lineCount.
    for (;;) {
        const size_t nl = text.find('\n');
        f(text.substr(0, nl));
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}

size_t lineCount(std::string_view text) { return 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The n-th line of text (empty past the last one).
std::string_view lineAt(std::string_view text, size_t n) {
    for (; n > 0; --n) {
        const size_t nl = text.find('\n');
        if (nl == std::string_view::npos) return {};
        text.remove_prefix(nl + 1);
    }
    return text.substr(0, text.find('\n'));
}

size_t widestLine(std::string_view text) {
    size_t widest = 0;
    forEachLine(text, [&](std::string_view line) { widest = std::max(widest, displayWidth(line)); });
    return widest;
}

void pad(std::string& out, size_t n) { out.append(n, ' '); }

enum class Align { Left, Right, Centre };

// The text in its colour, the padding plain.
void appendAligned(std::string& out, std::string_view text, size_t width, Align align,
                   text::Colour colour = text::Colour::None) {
    const size_t used = displayWidth(text);
    // Text wider than the column gets no padding; a plain unsigned subtraction would wrap round to
    // a huge count.
    const size_t free = used < width ? width - used : 0;
    switch (align) {
    case Align::Left:
        text::appendColoured(out, text, colour);
        pad(out, free);
        break;
    case Align::Right:
        pad(out, free);
        text::appendColoured(out, text, colour);
        break;
    case Align::Centre:
        // An odd blank goes to the right: 5 free cells split into 2 and 3.
        pad(out, free / 2);
        out.append(text);
        pad(out, free - free / 2);
        break;
    }
}

}  // namespace

// Makes the shown form of one title line: "user_id" becomes "USER ID" and "run.name" becomes "RUN
// NAME", while "v1.5" keeps its dot as "V1.5".
std::string headerTitle(std::string_view line) {
    // Work on runes so that a neighbour is a whole character.
    std::u32string runes;
    for (size_t i = 0; i < line.size();) {
        const auto r = text::utf8::decode(line, i);
        runes.push_back(r.value == text::utf8::kInvalid ? 0xFFFD : r.value);
        i += r.size;
    }
    auto numOrBlank = [](char32_t c) { return text::isASCIIDigit(c) || c == ' '; };
    for (size_t i = 0; i < runes.size(); ++i) {
        if (runes[i] == '_') {
            runes[i] = ' ';
        } else if (runes[i] == '.') {
            // A dot inside a number such as 1.5 is kept; the left neighbour is
            // seen after its own replacement.
            if ((i > 0 && !numOrBlank(runes[i - 1])) || (i + 1 < runes.size() && !numOrBlank(runes[i + 1])))
                runes[i] = ' ';
        }
    }
    std::string replaced;
    replaced.reserve(line.size());
    for (char32_t r : runes) text::utf8::append(replaced, r);
    std::string_view trimmed = text::trimSpace(replaced);
    // A title line of nothing but blanks or underscores keeps one blank instead of becoming empty.
    if (trimmed.empty() && !line.empty()) trimmed = " ";
    return text::toUpper(trimmed);
}

// Takes an optional minus, digits with or without thousands groups, and an optional fraction, and
// the text must be used up by them. "-1,234.50" passes; "1234,567" fails on its first group of
// four digits, and "1." on its missing fraction.
bool looksLikeNumber(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    auto digitsFrom = [&](size_t from) {
        size_t k = from;
        while (k < n && text::isASCIIDigit(static_cast<unsigned char>(text[k]))) ++k;
        return k - from;
    };
    if (i < n && text[i] == '-') ++i;
    const size_t lead = digitsFrom(i);
    if (lead == 0) return false;
    i += lead;
    if (i < n && text[i] == ',') {
        if (lead > 3) return false;
        while (i < n && text[i] == ',') {
            if (digitsFrom(i + 1) != 3) return false;
            i += 4;
        }
    }
    if (i < n && text[i] == '.') {
        const size_t fraction = digitsFrom(i + 1);
        if (fraction == 0) return false;
        i += 1 + fraction;
    }
    return i == n;
}

Table::Table(std::vector<std::string> headers) : headers_(std::move(headers)) {}

void Table::colourColumn(size_t column, CellColour colourOf) { colours_.emplace_back(column, colourOf); }

// Cells are joined end to end; cellEnd_ holds the offset after each cell and rowEnd_ the running
// number of cells after each row, so rows may differ in length. The rows {"ab", "c"} and {"d"}
// give the text "abcd", cell ends 2, 3, 4 and row ends 2, 3.
void Table::append(const std::vector<std::string>& row) {
    for (const auto& c : row) {
        text_.append(c);
        cellEnd_.push_back(text_.size());
    }
    rowEnd_.push_back(cellEnd_.size());
}

// Each start is the end before it: with those two rows, cell(1, 0) has index 2 and runs from 3 to
// 4, "d". The view points into text_, so a later append may invalidate it.
std::string_view Table::cell(size_t row, size_t column) const {
    if (column >= cellCount(row)) return {};
    const size_t index = (row == 0 ? 0 : rowEnd_[row - 1]) + column;
    const size_t begin = index == 0 ? 0 : cellEnd_[index - 1];
    return std::string_view(text_).substr(begin, cellEnd_[index] - begin);
}

TableLayout::TableLayout(std::vector<std::string> headers)
    : headers_(std::move(headers)), widths_(headers_.size()) {
    // Titles count towards the widths from the start, so a table without rows still has room for
    // them.
    for (size_t c = 0; c < headers_.size(); ++c) widths_[c] = widestLine(headers_[c]);
}

void TableLayout::colourColumn(size_t column, CellColour colourOf) {
    // Columns skipped over get nullptr, which writeCells takes as no colour. A second call for a
    // column replaces the first.
    if (column >= colourOf_.size()) colourOf_.resize(column + 1, nullptr);
    colourOf_[column] = colourOf;
}

// Adds columns of width 0 and never removes one. It must run before fit, which indexes widths_
// unchecked.
void TableLayout::widen(size_t columns) {
    if (columns > widths_.size()) widths_.resize(columns, 0);
}

void TableLayout::fit(size_t column, std::string_view text) {
    // A cell is measured as it will be shown.
    const size_t width = showControls_ && text::hasControls(text, text::KeptControls::LineFeeds)
                             ? widestLine(text::showControls(text, text::KeptControls::LineFeeds))
                             : widestLine(text);
    widths_[column] = std::max(widths_[column], width);
}

void TableLayout::writeHeader(std::string& out) const {
    const size_t columns = widths_.size();
    auto title = [&](size_t c) { return c < headers_.size() ? std::string_view(headers_[c]) : std::string_view(); };
    // Header lines, one per line of the tallest title.
    size_t headerLines = 1;
    for (size_t c = 0; c < columns; ++c) headerLines = std::max(headerLines, lineCount(title(c)));
    for (size_t l = 0; l < headerLines; ++l) {
        out.push_back(' ');
        for (size_t c = 0; c < columns; ++c) {
            // Past the end of a shorter title lineAt gives an empty line, so titles are aligned at
            // the top.
            const std::string shown = headerTitle(lineAt(title(c), l));
            out.push_back(' ');
            appendAligned(out, shown, widths_[c], Align::Centre);
            out.push_back(' ');
            out.push_back(c + 1 < columns ? '|' : ' ');
        }
        out.push_back('\n');
    }

    // Separator.
    out.push_back('-');
    for (size_t c = 0; c < columns; ++c) {
        // Two more than the width, for the blank on either side of a cell; this puts each '+'
        // under a '|'.
        out.append(widths_[c] + 2, '-');
        out.push_back(c + 1 < columns ? '+' : '-');
    }
    out.push_back('\n');
}

void TableLayout::writeRow(std::string& out, std::span<const std::string_view> cells) {
    if (showControls_) {
        for (const std::string_view cell : cells) {
            if (!text::hasControls(cell, text::KeptControls::LineFeeds)) continue;
            // Some cell shows otherwise than it reads: write the row's cells as shown.
            shown_.resize(cells.size());
            shownCells_.resize(cells.size());
            for (size_t c = 0; c < cells.size(); ++c) {
                shown_[c] = text::showControls(cells[c], text::KeptControls::LineFeeds);
                // The views point into shown_, so it gets its full size before this loop; growing
                // it here could move the strings away from under them.
                shownCells_[c] = shown_[c];
            }
            return writeCells(out, shownCells_);
        }
    }
    writeCells(out, cells);
}

// A row shorter than the table is filled up with empty cells, and cells beyond the last column are
// not written, so widen must have seen the longest row.
void TableLayout::writeCells(std::string& out, std::span<const std::string_view> cells) {
    const size_t columns = widths_.size();
    auto cellAt = [&](size_t c) { return c < cells.size() ? cells[c] : std::string_view(); };
    auto alignOf = [](std::string_view text) {
        // A cell of several numbers such as "12\n34" goes left, because the line feed inside it
        // fails the number test.
        return looksLikeNumber(text::trimSpace(text)) ? Align::Right : Align::Left;
    };
    // A cell's colour follows its whole text; each of its lines is a span.
    auto colourOf = [&](size_t c, std::string_view text) {
        if (!showColours_ || c >= colourOf_.size() || colourOf_[c] == nullptr) return text::Colour::None;
        return colourOf_[c](text);
    };
    bool oneLine = true;
    for (size_t c = 0; c < cells.size() && oneLine; ++c) oneLine = cells[c].find('\n') == std::string_view::npos;
    if (oneLine) {  // the common row, written without splitting its cells
        for (size_t c = 0; c < columns; ++c) {
            const std::string_view text = cellAt(c);
            out.push_back(c == 0 ? ' ' : '|');
            out.push_back(' ');
            appendAligned(out, text, widths_[c], alignOf(text), colourOf(c, text));
            out.push_back(' ');
        }
        out.append(" \n");
        return;
    }

    lines_.resize(columns);
    std::vector<Align> aligns(columns);
    std::vector<text::Colour> colours(columns);
    size_t height = 1;
    for (size_t c = 0; c < columns; ++c) {
        const std::string_view text = cellAt(c);
        lines_[c].clear();
        forEachLine(text, [&](std::string_view line) { lines_[c].push_back(line); });
        height = std::max(height, lines_[c].size());
        aligns[c] = alignOf(text);
        colours[c] = colourOf(c, text);
    }
    for (size_t l = 0; l < height; ++l) {
        for (size_t c = 0; c < columns; ++c) {
            out.push_back(c == 0 ? ' ' : '|');
            out.push_back(' ');
            // A missing line of a shorter cell is left blank.
            const std::string_view line = l < lines_[c].size() ? lines_[c][l] : std::string_view();
            appendAligned(out, line, widths_[c], aligns[c], colours[c]);
            out.push_back(' ');
        }
        out.append(" \n");
    }
}

// Refills the caller's vector, so the returned span holds only until that vector is used for
// another row.
std::span<const std::string_view> Table::rowCells(size_t row, std::vector<std::string_view>& cells) const {
    cells.clear();
    for (size_t c = 0; c < cellCount(row); ++c) cells.push_back(cell(row, c));
    return cells;
}

void Table::render(std::ostream& out) const {
    const size_t rows = rowCount();
    TableLayout layout(headers_);
    // Must come before the fit calls, which measure control characters in their visible form only
    // when this is set.
    layout.showControls(showsControls(out));
    for (const auto& [column, colourOf] : colours_) layout.colourColumn(column, colourOf);
    // A separate pass over all rows, so that fit finds a width for each column it is given.
    for (size_t r = 0; r < rows; ++r) layout.widen(cellCount(r));
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cellCount(r); ++c) layout.fit(c, cell(r, c));

    TableStream stream(layout, out);
    std::vector<std::string_view> cells;
    for (size_t r = 0; r < rows; ++r) stream.writeRow(rowCells(r, cells));
    stream.finish();
}

TableStream::TableStream(TableLayout& layout, std::ostream& out) : layout_(layout), out_(out) {
    // A flush comes only after a whole row, so the buffer can pass kFlushSize; the spare 1024
    // bytes take a short last row without growing it.
    buffer_.reserve(kFlushSize + 1024);
    // This can wait until after measuring, because padding is worked out from the text before
    // colour codes are added.
    layout_.showColours(showsColours(out));
    layout_.writeHeader(buffer_);
}

void TableStream::writeRow(std::span<const std::string_view> cells) {
    layout_.writeRow(buffer_, cells);
    if (buffer_.size() >= kFlushSize) finish();
}

// Serves both as the flush between blocks and as the final one, so rows may still follow it.
// Without the last call in Table::render, rows below the block size would stay in the buffer.
void TableStream::finish() {
    if (!buffer_.empty()) out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

std::string Table::render() const {
    // A new string stream carries no marks, so this form has no colours and leaves control
    // characters as they are.
    std::ostringstream out;
    render(out);
    return std::move(out).str();
}

}  // namespace vk::format
