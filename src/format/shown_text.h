// How text from answers and files is shown in the human form: on a terminal
// with its control characters made visible (text/controls.h), anywhere else
// (a pipe, a file) byte for byte as received.
//
// The choice is a property of the output stream, like its number format: the
// program's entry marks standard output once, and every renderer that writes
// service- or file-provided text to the stream (the table, the detail view,
// the commands' own labelled lines and chat text) follows the mark. The JSON
// printers never consult it, so the JSON form is the same everywhere.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "text/controls.h"

namespace vk::format {

// Marks the stream as a terminal (on) or not; unmarked streams are not.
void setShowsControls(std::ostream& out, bool on);
bool showsControls(std::ostream& out);

// A text from an answer or a file as it is shown: as the stream shows text,
// or as chosen for output that is built before it is written. The three
// places a renderer puts such a text differ in which layout characters stay.
class ShownText {
public:
    explicit ShownText(bool showControls) : showControls_(showControls) {}
    explicit ShownText(std::ostream& out) : showControls_(format::showsControls(out)) {}
    bool showsControls() const { return showControls_; }

    // Inside a line (an id in a list item, a name in a sentence): one line.
    std::string line(std::string_view text) const { return shown(text, text::KeptControls::None); }
    // A labelled value of a detail view: its line feeds stay, as in a table.
    std::string value(std::string_view text) const { return shown(text, text::KeptControls::LineFeeds); }
    // Free text such as a chat answer: its line feeds and tabs stay.
    std::string block(std::string_view text) const { return shown(text, text::KeptControls::LineFeedsAndTabs); }

private:
    std::string shown(std::string_view text, text::KeptControls keep) const {
        return showControls_ ? text::showControls(text, keep) : std::string(text);
    }
    bool showControls_;
};

}  // namespace vk::format
