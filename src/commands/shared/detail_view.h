// Detail views: labelled lines whose values all start in one column, one
// blank after the widest label of the view, or further when the view names
// its column. Optional lines count toward the width whether they are printed
// or not, so a view keeps its column from one record to the next.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "format/table.h"

namespace vk::commands {

class DetailView {
public:
    // "Label: value". Labels are given without the colon; they are ASCII, so
    // the column is counted in bytes.
    DetailView& line(std::string_view label, std::string value);
    // A value in the colour colourOf gives it, where the stream shows
    // colours (format/colour.h): a status, a check's result.
    DetailView& line(std::string_view label, std::string value, format::CellColour colourOf);
    // Like line, but left out when the value is empty.
    DetailView& optional(std::string_view label, std::string value);
    // Left out when present is false.
    DetailView& lineIf(bool present, std::string_view label, std::string value);
    // Text printed as it is between the lines (e.g. a list with its own
    // heading); it does not take part in the alignment.
    DetailView& text(std::string text);

    // The values start at this column at the least (counted in bytes, the
    // first column is 1): labels are padded up to it, and a wider label still
    // gets its one blank.
    DetailView& valuesFrom(size_t column);
    // On a terminal the values are shown as one line each (a line feed made
    // visible too), for views that name ids and paths; the text between the
    // lines keeps its line feeds.
    DetailView& valuesOnOneLine();

    // The view, every line ended by a line break, values as received.
    std::string str() const;
    // The view written as the stream shows text (format/shown_text.h): on a
    // terminal the values' control characters are made visible; line feeds
    // stay, so a multi-line value still spans lines. Coloured values are
    // coloured where the stream shows colours.
    void write(std::ostream& out) const;

private:
    std::string render(bool showControls, bool showColours) const;

    struct Entry {
        std::string label;  // empty for text
        std::string value;
        bool shown = true;
        format::CellColour colourOf = nullptr;
    };
    std::vector<Entry> entries_;
    size_t labelWidth_ = 0;  // the least width of a label with its colon and blanks
    bool oneLineValues_ = false;
};

}  // namespace vk::commands
