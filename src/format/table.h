// The text table every list command prints: centred upper-case header, a
// separator line, numbers aligned right, multi-line cells, display widths
// that know East Asian wide characters.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vk::fmt {

class Table {
public:
    explicit Table(std::vector<std::string> headers);
    void append(std::vector<std::string> row);
    void render(std::ostream& out) const;
    std::string render() const;

private:
    std::vector<std::string> headers_;
    std::vector<std::vector<std::string>> rows_;
};

inline Table newTable(std::vector<std::string> headers) { return Table(std::move(headers)); }

// Display width in terminal cells (colour sequences count 0).
size_t displayWidth(std::string_view text);

}  // namespace vk::fmt
