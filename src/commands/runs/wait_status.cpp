/*
 * Keeps one status line current on a terminal. The caller reports each poll through polled(),
 * which stores the status and, on a change, replaces the painted line with a lasting one; paint()
 * then draws the status with the times. Both rely on painted_, the cells that a later repaint or
 * erase has to cover. polled() paints nothing itself, so after a change the row stays empty until
 * the next paint().
 */
#include "commands/runs/wait_status.h"

#include <algorithm>

#include "cli/duration.h"
#include "format/colour.h"
#include "format/shown_text.h"
#include "format/table.h"
#include "text/utf8.h"

namespace vk::commands {
namespace {

constexpr unsigned kAssumedColumns = 80;
constexpr std::string_view kEraseLine = "\r\x1b[2K";
constexpr std::string_view kEllipsis = "...";

// The text cut to at most width cells, whole characters, with an ellipsis
// where it was cut.
std::string cutToWidth(std::string_view text, size_t width) {
    if (format::displayWidth(text) <= width) return std::string(text);
    const size_t room = width > kEllipsis.size() ? width - kEllipsis.size() : 0;
    std::string cut;
    size_t used = 0;
    for (size_t i = 0; i < text.size();) {
        const auto rune = text::utf8::decode(text, i);
        const std::string_view piece = text.substr(i, rune.size);
        const size_t w = format::displayWidth(piece);
        // A character that doesn't fit is dropped whole, so the result can be narrower than width.
        // With width 10, a 12-cell ASCII id keeps 7 characters and gains the three dots.
        if (used + w > room) break;
        cut.append(piece);
        used += w;
        i += rune.size;
    }
    return cut + std::string(kEllipsis);
}

// A deadline that has already passed gives a negative time left, which is shown as zero.
std::string wholeSeconds(std::chrono::seconds s) { return cli::formatDuration(std::max(s, std::chrono::seconds(0))); }

}  // namespace

WaitStatusLine::WaitStatusLine(std::ostream& err, std::string_view runID, WaitStatusOptions options)
    : err_(err), runID_(format::ShownText(true).line(runID)), options_(std::move(options)) {}

std::string WaitStatusLine::statusShown(std::string_view status) const {
    const std::string shown = format::ShownText(true).line(status);
    // Colour goes on after the controls are made visible; the other way round, the colour
    // sequences themselves would be turned into text.
    return format::Colours(options_.colours).paint(shown, format::runStatusColour(shown));
}

void WaitStatusLine::polled(std::string_view status) {
    if (polled_ && status != status_) {
        // Erasing first gives the lasting line an empty row and sets painted_ to 0, so the next
        // paint() on the new row adds no padding.
        erase();
        const std::string time = options_.timeOfDay ? options_.timeOfDay() : std::string();
        err_ << (time.empty() ? "" : time + "  ") << statusShown(status_) << " -> " << statusShown(status) << '\n';
    }
    polled_ = true;
    status_ = std::string(status);
}

void WaitStatusLine::paint(std::chrono::nanoseconds waited, std::chrono::nanoseconds left) {
    // Rounding in opposite directions keeps the sum steady: 2.4 s into a 5 s wait shows 2 and 3
    // seconds.
    const std::string times = " (waited " + wholeSeconds(std::chrono::floor<std::chrono::seconds>(waited)) + ", " +
                              wholeSeconds(std::chrono::ceil<std::chrono::seconds>(left)) + " left)";
    const std::string status = format::ShownText(true).line(status_);
    // The line stays within one row of the terminal, so that going back to
    // its start goes back to the start of the line: the run id gives way.
    const size_t columns = options_.columns > 0 ? options_.columns : kAssumedColumns;
    const size_t room = columns - 1;
    const std::string prefix = "Waiting for ";
    // The 2 stands for the ": " after the id. With 80 columns, a 7-cell status and 24 cells of
    // times, fixed is 12 + 2 + 7 + 24 = 45, which leaves the id 79 - 45 = 34 cells.
    const size_t fixed = prefix.size() + 2 + format::displayWidth(status) + times.size();
    const std::string id = cutToWidth(runID_, room > fixed ? room - fixed : 0);
    const size_t width = prefix.size() + format::displayWidth(id) + 2 + format::displayWidth(status) + times.size();

    std::string line(options_.escapes ? kEraseLine : "\r");
    line += prefix + id + ": " + statusShown(status_) + times;
    // Without the erase sequence, blanks cover what the last line had
    // beyond this one.
    if (!options_.escapes && painted_ > width) line.append(painted_ - width, ' ');
    err_ << line << std::flush;
    // Without escapes the widest line since the last erase counts: 55 cells after 60 are padded
    // with 5 blanks and painted_ stays 60.
    painted_ = options_.escapes ? width : std::max(width, painted_);
}

void WaitStatusLine::erase() {
    if (painted_ == 0) return;
    if (options_.escapes) {
        err_ << kEraseLine;
    } else {
        err_ << '\r' << std::string(painted_, ' ') << '\r';
    }
    err_ << std::flush;
    painted_ = 0;
}

}  // namespace vk::commands
