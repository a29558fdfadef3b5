/*
 * Collects labelled lines and free text in call order and lays them out only when str() or write()
 * asks. Rendering waits until then because the value column depends on the longest label of all
 * entries. str() gives the plain form, while write() lets the stream decide on colours and visible
 * controls.
 */
#include "commands/shared/detail_view.h"

#include <algorithm>

#include "format/colour.h"
#include "format/shown_text.h"

namespace vk::commands {

DetailView& DetailView::line(std::string_view label, std::string value) {
    return lineIf(true, label, std::move(value));
}

DetailView& DetailView::line(std::string_view label, std::string value, format::CellColour colourOf) {
    lineIf(true, label, std::move(value));
    // lineIf() adds an entry even for an absent value, so back() is the one just made.
    entries_.back().colourOf = colourOf;
    return *this;
}

DetailView& DetailView::optional(std::string_view label, std::string value) {
    const bool present = !value.empty();
    return lineIf(present, label, std::move(value));
}

// A hidden entry still counts towards the label width, so the values keep their column whether or
// not it is shown.
DetailView& DetailView::lineIf(bool present, std::string_view label, std::string value) {
    entries_.push_back({std::string(label) + ':', std::move(value), present});
    return *this;
}

DetailView& DetailView::text(std::string text) {
    // The empty label marks free text; a labelled entry has at least its colon.
    entries_.push_back({"", std::move(text), true});
    return *this;
}

DetailView& DetailView::valuesFrom(size_t column) {
    // Columns count from 1: values from column 17 need 16 cells before them.
    labelWidth_ = column > 0 ? column - 1 : 0;
    return *this;
}

DetailView& DetailView::valuesOnOneLine() {
    oneLineValues_ = true;
    return *this;
}

std::string DetailView::str() const { return render(false, false); }

void DetailView::write(std::ostream& out) const {
    out << render(format::showsControls(out), format::showsColours(out));
}

std::string DetailView::render(bool showControls, bool showColours) const {
    const format::ShownText shownText(showControls);
    // A longer label moves the whole column, so at least one blank follows each label.
    size_t width = labelWidth_;
    for (const auto& e : entries_) width = std::max(width, e.label.size() + 1);
    std::string out;
    for (const auto& e : entries_) {
        if (!e.shown) continue;
        if (e.label.empty()) {
            // Free text gets no line feed here; it has to bring its own.
            out += shownText.value(e.value);
            continue;
        }
        out.append(e.label).append(width - e.label.size(), ' ');
        const std::string value = oneLineValues_ ? shownText.line(e.value) : shownText.value(e.value);
        text::appendColoured(out, value, showColours && e.colourOf ? e.colourOf(value) : text::Colour::None);
        out.push_back('\n');
    }
    return out;
}

}  // namespace vk::commands
