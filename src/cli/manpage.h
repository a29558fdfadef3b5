// Manual pages in roff (man macros) written from the command tree itself:
// one page for the program and one per command group, so that a new
// command, flag or alias appears in them without anyone writing roff.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace vk::cli {

// A term and its description, written as a tagged paragraph.
struct ManualEntry {
    std::string term;
    std::string description;
};

// A section the tree cannot tell: FILES, ENVIRONMENT, EXIT STATUS... Its
// text and descriptions are plain text (see manualText), written before
// its entries.
struct ManualSection {
    std::string title;
    std::string text;
    std::vector<ManualEntry> entries;
};

struct ManualInfo {
    std::string source;  // footer, as "velkarion 0.3.0"
    std::string date;    // YYYY-MM-DD
    // The program page's DESCRIPTION; the root's own help when empty.
    std::string description;
    std::vector<ManualSection> programSections;  // only on the program page, after COMMANDS
    std::vector<ManualSection> everyPage;        // on every page, before SEE ALSO
};

struct ManualPage {
    std::string fileName;  // "velkarion.1", "velkarion-runs.1"
    std::string text;
};

// The program page followed by one page per available command group,
// ordered by name.
std::vector<ManualPage> manualPages(const Command& root, const ManualInfo& info);

// Text as one roff input line: backslashes as \e, hyphens as \- (so that
// options copy as typed), and a \& before a leading dot or quote so that
// the line is never read as a request.
std::string roffLine(std::string_view text);

// Plain text as roff: lines separated by an empty line become paragraphs,
// lines of one paragraph are filled together, and lines indented by blanks
// are kept as they are (examples, commands).
std::string manualText(std::string_view text);

}  // namespace vk::cli
