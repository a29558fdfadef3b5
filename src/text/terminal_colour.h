// How a coloured span of text is spelled for a terminal: the colour's SGR
// code, the text, and the code that resets the colour, so that every span
// closes itself and nothing after it takes its colour. The codes take no
// cells (format::displayWidth skips them). When to colour, and which word
// gets which colour, is format/colour.h's to decide.
#pragma once

#include <string>
#include <string_view>

namespace vk::text {

enum class Colour { None, Red, Green, Yellow, Cyan, BoldRed };

// The SGR code that starts the colour ("" for None).
constexpr std::string_view colourCode(Colour colour) {
    switch (colour) {
    case Colour::Red: return "\x1b[31m";
    case Colour::Green: return "\x1b[32m";
    case Colour::Yellow: return "\x1b[33m";
    case Colour::Cyan: return "\x1b[36m";
    case Colour::BoldRed: return "\x1b[1;31m";
    case Colour::None: break;
    }
    return "";
}

// Resets colour and weight alike.
inline constexpr std::string_view kColourReset = "\x1b[0m";

// Appends the text in the colour; an empty text, or Colour::None, as it is.
inline void appendColoured(std::string& out, std::string_view text, Colour colour) {
    if (colour == Colour::None || text.empty()) {
        out.append(text);
        return;
    }
    out.append(colourCode(colour)).append(text).append(kColourReset);
}

inline std::string coloured(std::string_view text, Colour colour) {
    std::string out;
    appendColoured(out, text, colour);
    return out;
}

}  // namespace vk::text
