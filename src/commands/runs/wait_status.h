// What `runs wait` shows on a terminal while it polls: one status line on
// standard error, repainted in place (the run, its status, the time waited
// and the time left before the timeout), and a lasting line for each change
// of status ("15:04:05  RUNNING -> WAITING_APPROVAL"). The line is erased
// before anything else is written, so the command's own output and error
// line are as they would be without it.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace vk::commands {

struct WaitStatusOptions {
    // Erase with the terminal's erase-line sequence; else with blanks.
    bool escapes = true;
    // Statuses in their colours (format/colour.h).
    bool colours = false;
    // The terminal's width in columns; 0 when not known (80 is assumed).
    unsigned columns = 0;
    // The time of day for the lasting lines ("15:04:05"; "" leaves it out).
    std::function<std::string()> timeOfDay;
};

class WaitStatusLine {
public:
    // runID as the user typed it; text is shown with its control characters
    // made visible, whoever wrote it.
    WaitStatusLine(std::ostream& err, std::string_view runID, WaitStatusOptions options);
    ~WaitStatusLine() { erase(); }
    WaitStatusLine(const WaitStatusLine&) = delete;
    WaitStatusLine& operator=(const WaitStatusLine&) = delete;

    // A poll's status, as received. A status other than the last one leaves
    // a lasting line (not for the first poll, which has none to change from).
    void polled(std::string_view status);
    // Paints the line again with the time waited and left (whole seconds:
    // waited rounded down, left rounded up, none below zero).
    void paint(std::chrono::nanoseconds waited, std::chrono::nanoseconds left);
    // Erases the line, if one is painted; the terminal's cursor is then at
    // the start of an empty line.
    void erase();

private:
    std::string statusShown(std::string_view status) const;

    std::ostream& err_;
    std::string runID_;  // as shown
    WaitStatusOptions options_;
    std::string status_;   // as received
    bool polled_ = false;
    size_t painted_ = 0;  // the painted line's width in cells; 0: none painted
};

}  // namespace vk::commands
