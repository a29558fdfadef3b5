/*
 * Decides whether a stream gets colours, keeps that decision on the stream itself, and maps status
 * words to colours. The mark sits in a slot of the stream's own integer storage: setShowsColours
 * and showsColours meet through one shared index, and a stream nobody marked reads 0, which is
 * off. The word functions compare a trimmed, upper-case key and fall back to Colour::None.
 */
#include "format/colour.h"

#include "text/text.h"

namespace vk::format {
namespace {

int colourMarkIndex() {
    // Allocated on the first call and kept from then on: a second xalloc would give another index,
    // and marks already set would no longer be found.
    static const int index = std::ios_base::xalloc();
    return index;
}

// The word trimmed and in upper case, for comparing with the known ones.
std::string wordKey(std::string_view word) { return text::toUpper(text::trimSpace(word)); }

}  // namespace

bool coloursWanted(const GetEnv& env, bool terminal, const std::function<bool()>& readyTerminal) {
    if (!env("NO_COLOR").empty()) return false;
    const std::string force = env("CLICOLOR_FORCE");
    if (force.empty() || force == "0") {
        if (env("CLICOLOR") == "0" || !terminal || env("TERM") == "dumb") return false;
    }
    // A pipe or a file takes the codes as bytes; a terminal must act on them.
    return !terminal || !readyTerminal || readyTerminal();
}

void setShowsColours(std::ostream& out, bool on) { out.iword(colourMarkIndex()) = on ? 1 : 0; }

bool showsColours(std::ostream& out) { return out.iword(colourMarkIndex()) != 0; }

Colour runStatusColour(std::string_view status) {
    const std::string key = wordKey(status);
    if (key == "COMPLETED") return Colour::Green;
    if (key == "FAILED") return Colour::Red;
    if (key == "WAITING_APPROVAL") return Colour::Yellow;
    if (key == "RUNNING") return Colour::Cyan;
    return Colour::None;
}

Colour checkColour(std::string_view result) {
    const std::string key = wordKey(result);
    if (key == "PASS" || key == "PASSED" || key == "OK") return Colour::Green;
    if (key == "WARN" || key == "WARNING" || key == "SKIPPED") return Colour::Yellow;
    if (key == "FAIL" || key == "FAILED" || key == "ERROR") return Colour::Red;
    return Colour::None;
}

Colour readinessColour(std::string_view word) {
    const std::string key = wordKey(word);
    if (key == "YES") return Colour::Green;
    if (key == "NO") return Colour::Red;
    return Colour::None;
}

}  // namespace vk::format
