// The text table every list command prints: centred upper-case header, a
// separator line, numbers aligned right, multi-line cells, display widths
// that know East Asian wide characters.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vk::format {

class Table {
public:
    explicit Table(std::vector<std::string> headers);
    void append(const std::vector<std::string>& row);
    // Room for about this many bytes of cell text; untouched room costs no memory.
    void reserveText(size_t bytes) { text_.reserve(bytes); }
    void render(std::ostream& out) const;
    std::string render() const;
    size_t rowCount() const { return rowEnd_.size(); }

private:
    size_t cellCount(size_t row) const { return rowEnd_[row] - (row == 0 ? 0 : rowEnd_[row - 1]); }
    std::string_view cell(size_t row, size_t column) const;

    std::vector<std::string> headers_;
    // Rows are kept compactly: every cell's text back to back, the end offset
    // of each cell, and the end (in cells) of each row.
    std::string text_;
    std::vector<size_t> cellEnd_;
    std::vector<size_t> rowEnd_;
};

inline Table newTable(std::vector<std::string> headers) { return Table(std::move(headers)); }

// Display width in terminal cells (colour sequences count 0).
size_t displayWidth(std::string_view text);

}  // namespace vk::format
