#include "commands/shared/detail_view.h"

#include <algorithm>

#include "format/shown_text.h"

namespace vk::commands {

DetailView& DetailView::line(std::string_view label, std::string value) {
    return lineIf(true, label, std::move(value));
}

DetailView& DetailView::optional(std::string_view label, std::string value) {
    const bool present = !value.empty();
    return lineIf(present, label, std::move(value));
}

DetailView& DetailView::lineIf(bool present, std::string_view label, std::string value) {
    entries_.push_back({std::string(label) + ':', std::move(value), present});
    return *this;
}

DetailView& DetailView::text(std::string text) {
    entries_.push_back({"", std::move(text), true});
    return *this;
}

std::string DetailView::str() const { return render(false); }

void DetailView::write(std::ostream& out) const { out << render(format::showsControls(out)); }

std::string DetailView::render(bool showControls) const {
    const format::ShownText shownText(showControls);
    auto shown = [&shownText](const std::string& value) { return shownText.value(value); };
    size_t width = 0;
    for (const auto& e : entries_) width = std::max(width, e.label.size());
    std::string out;
    for (const auto& e : entries_) {
        if (!e.shown) continue;
        if (e.label.empty()) {
            out += shown(e.value);
            continue;
        }
        out.append(e.label).append(width + 1 - e.label.size(), ' ').append(shown(e.value)).push_back('\n');
    }
    return out;
}

}  // namespace vk::commands
