// Colour in the human form: the words people scan for (run statuses, ready
// or not, check results, the error label) on a terminal, and nowhere a user
// or a pipe does not want it.
//
// Like the showing of control characters (format/shown_text.h), colour is a
// property of the stream: the program's entry decides once for standard
// output and once for standard error and marks each stream, and renderers
// that colour a word follow the mark. The JSON printers never consult it.
// Colour goes on after a text is measured and laid out: the codes take no
// cells, and a table's columns are fitted to the words without them.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/context.h"
#include "text/terminal_colour.h"

namespace vk::format {

using text::Colour;

// Whether a stream shows colours, by the usual conventions, the first that
// applies deciding:
//  1. NO_COLOR set to any non-empty value: no colour;
//  2. CLICOLOR_FORCE set to anything but "" or "0": colour, through a pipe
//     or into a file too, whatever CLICOLOR and TERM say;
//  3. CLICOLOR set to "0": no colour;
//  4. the stream is no terminal: no colour;
//  5. TERM is "dumb": no colour;
//  6. colour.
// Colour to a terminal needs one that takes escape sequences: readyTerminal
// is asked then (and only then) to ready it, and a console that cannot be
// set to act on them gets none, forced or not.
bool coloursWanted(const GetEnv& env, bool terminal, const std::function<bool()>& readyTerminal);

// Marks the stream as showing colours (on) or not; unmarked streams do not.
void setShowsColours(std::ostream& out, bool on);
bool showsColours(std::ostream& out);

// Colours words when its stream shows colours, else leaves them as they are.
class Colours {
public:
    explicit Colours(bool on) : on_(on) {}
    explicit Colours(std::ostream& out) : on_(showsColours(out)) {}
    bool on() const { return on_; }
    std::string paint(std::string_view text, Colour colour) const {
        return on_ ? text::coloured(text, colour) : std::string(text);
    }

private:
    bool on_;
};

// The colour of a word by what it says (Colour::None for any other word).
// Each compares the word without surrounding white space and in any case.
//
// A run's status: COMPLETED green, FAILED red, WAITING_APPROVAL yellow,
// RUNNING cyan.
Colour runStatusColour(std::string_view status);
// A check's result, as the doctor and connector tests report them: pass,
// passed and ok green; warn, warning and skipped yellow; fail, failed and
// error red.
Colour checkColour(std::string_view result);
// Readiness as boolWord writes it: yes green, no red.
Colour readinessColour(std::string_view word);

}  // namespace vk::format
