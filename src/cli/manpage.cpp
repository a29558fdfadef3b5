/*
 * Turns the command tree into roff manual pages. manualPages makes one page for the program and
 * one for each direct child of the root that is a group with listed children; groups further down
 * are written into their ancestor's page by groupEntries. Plain text enters the output through one
 * of the escaping helpers: manualText for blocks, roffLine for single lines, macroArgument for
 * quoted arguments, and bold or italic for words. These expect raw text and must be applied only
 * once, since a second pass would escape the backslashes of the first.
 */
#include "cli/manpage.h"

#include <algorithm>

#include "cli/framework.h"
#include "text/text.h"

namespace vk::cli {
namespace {

// Backslashes and hyphens escaped; nothing else needs it inside a line.
std::string escapeChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // "\e" prints a backslash, and "\-" a plain minus that can be copied into a shell; a bare
        // "-" may be set as a typographic hyphen. Escaping "-" twice would give "\e\-", which
        // shows as "\-".
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

// A macro argument in double quotes; a double quote inside is \(dq.
std::string macroArgument(std::string_view text) {
    std::string out = "\"";
    // Quotes are replaced after the escaping, since otherwise the backslash of "\(dq" would itself
    // be escaped.
    for (char c : escapeChars(text)) {
        if (c == '"') out += "\\(dq";
        else out += c;
    }
    return out + "\"";
}

std::string bold(std::string_view text) { return "\\fB" + escapeChars(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + escapeChars(text) + "\\fR"; }

std::string upper(std::string_view text) {
    std::string out(text);
    // Changes ASCII letters only, so the bytes of UTF-8 characters pass through whole.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<const Command*> availableChildren(const Command& cmd) {
    std::vector<const Command*> out;
    // isAvailable leaves out the built-in help command, so it is let in by name.
    for (const auto& c : cmd.children())
        if (isAvailable(*c) || isHelpCommand(*c)) out.push_back(c.get());
    std::ranges::stable_sort(out, {}, [](const Command* c) { return c->name(); });
    return out;
}

// Decides between a group's layout and a plain entry. A group with nothing to list is written by
// commandEntry like a runnable command.
bool isGroupWithChildren(const Command& cmd) { return cmd.isGroup() && !availableChildren(cmd).empty(); }

// "velkarion-runs", the page name of a command group.
std::string pageName(const Command& cmd) {
    std::string name = cmd.commandPath();
    // The result serves as page title, file name and cross reference, so all three change
    // together.
    std::ranges::replace(name, ' ', '-');
    return name;
}

std::string header(std::string_view name, const ManualInfo& info) {
    // The name is put in upper case before it is escaped; afterwards an escape such as "\(dq"
    // would be changed too.
    return ".TH " + macroArgument(upper(name)) + " 1 " + macroArgument(info.date) + " " +
           macroArgument(info.source) + " " + macroArgument("User Commands") +
           "\n"
           // Left-aligned and without hyphenation: names, paths and flags stay whole.
           ".nh\n.ad l\n";
}

// One tagged paragraph per visible flag, sorted by name; -h/--help is left
// out (every command has it).
std::string flagList(std::vector<const Flag*> flags) {
    std::ranges::sort(flags, {}, &Flag::name);
    std::string out;
    for (const Flag* f : flags) {
        if (f->hidden || f->name == "help") continue;
        auto [valueName, help] = flagValueNameAndHelp(*f);
        // .TP takes the next output line as its tag, so the shorthand, long name and value name
        // must stay on one line, and the description starts on the following one.
        out += ".TP\n";
        if (f->shorthand) out += bold(std::string("-") + f->shorthand) + ", ";
        out += bold("--" + f->name);
        if (!valueName.empty()) out += " " + italic(valueName);
        out += "\n";
        std::string description = help;
        if (const std::string def = flagDefaultForDisplay(*f); !def.empty()) description += " (default " + def + ")";
        // The notes on required and repeatable flags are added only when the help text does not
        // say so already, to avoid "required (required)".
        if (f->required && help.find("required") == std::string::npos) description += " (required)";
        if (f->kind == FlagKind::TextArray || f->kind == FlagKind::TextSlice) {
            if (help.find("repeatable") == std::string::npos && help.find("multiple") == std::string::npos)
                description += " (repeatable)";
        }
        // manualText writes no .PP before its first paragraph, which keeps the description inside
        // the tagged paragraph.
        out += manualText(description);
    }
    return out;
}

bool hasVisibleFlags(const std::vector<const Flag*>& flags) {
    return std::ranges::any_of(flags, [](const Flag* f) { return !f->hidden && f->name != "help"; });
}

// The command's own help: the long help when there is one, else the short one.
std::string commandHelp(const Command& cmd) {
    return manualText(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp);
}

std::string aliasesLine(const Command& cmd) {
    if (cmd.aliases.empty()) return "";
    std::string parentPath = cmd.parent() ? cmd.parent()->commandPath() + " " : "";
    std::string line = ".PP\nAlso invoked as ";
    for (size_t i = 0; i < cmd.aliases.size(); ++i) {
        // Three aliases come out as "a, b or c" and two as "a or b", each with the parent's path
        // in front.
        if (i > 0) line += i + 1 == cmd.aliases.size() ? " or " : ", ";
        line += bold(parentPath + cmd.aliases[i]);
    }
    return line + ".\n";
}

// A runnable command: its use line, help, aliases and flags.
std::string commandEntry(const Command& cmd) {
    // The parent is used without a check, so this must not be called for the root; the callers
    // pass children only.
    std::string out = ".SS " + macroArgument(cmd.parent()->commandPath() + " " + cmd.use) + "\n";
    out += commandHelp(cmd);
    if (!cmd.example.empty()) out += ".PP\nExamples:\n" + manualText(cmd.example);
    out += aliasesLine(cmd);
    std::vector<const Flag*> flags = ownFlags(cmd);
    if (hasVisibleFlags(flags)) out += ".PP\nFlags:\n" + flagList(flags);
    return out;
}

// A group inside a page: its help, then every command below it.
std::string groupEntries(const Command& group, bool heading) {
    std::string out;
    // groupPage passes false because it has already written the group's help and aliases under
    // DESCRIPTION. Nested groups get their own heading here.
    if (heading) {
        out += ".SS " + macroArgument(group.commandPath()) + "\n";
        out += commandHelp(group);
        out += aliasesLine(group);
    }
    for (const Command* c : availableChildren(group))
        out += isGroupWithChildren(*c) ? groupEntries(*c, true) : commandEntry(*c);
    return out;
}

std::string sections(const std::vector<ManualSection>& list) {
    std::string out;
    for (const auto& s : list) {
        out += ".SH " + macroArgument(upper(s.title)) + "\n";
        if (!s.text.empty()) out += manualText(s.text);
        // The term is the tag and the description its body, in the same layout as the flag list.
        for (const auto& e : s.entries) out += ".TP\n" + bold(e.term) + "\n" + manualText(e.description);
    }
    return out;
}

std::string programPage(const Command& root, const ManualInfo& info) {
    const std::string name = root.name();
    std::string out = header(name, info);
    // The NAME line keeps the form "name \- description", which tools such as apropos and whatis
    // read.
    out += ".SH NAME\n" + roffLine(name + " - " + root.shortHelp) + "\n";
    out += ".SH SYNOPSIS\n.B " + escapeChars(name) + "\n[" + italic("flags") + "] " + italic("command") + " [" +
           italic("arguments") + "]\n";
    out += ".SH DESCRIPTION\n" + manualText(info.description.empty() ? root.shortHelp : info.description);
    // The root's own flags are listed once on this page; group pages repeat them through
    // inheritedFlags.
    std::vector<const Flag*> global = ownFlags(root);
    if (hasVisibleFlags(global)) {
        out += ".SH \"GLOBAL FLAGS\"\nAccepted by every command, before or after the command words.\n";
        out += flagList(global);
    }
    out += ".SH COMMANDS\n";
    std::vector<std::string> seeAlso;
    for (const Command* c : availableChildren(root)) {
        // Commands without listed children are described in full here, while a group gets a
        // summary and a reference to its own page.
        if (!isGroupWithChildren(*c)) {
            out += commandEntry(*c);
            continue;
        }
        out += ".SS " + macroArgument(c->commandPath()) + "\n" + roffLine(c->shortHelp) + "\n" + aliasesLine(*c);
        std::string names;
        for (const Command* sub : availableChildren(*c)) names += (names.empty() ? "" : ", ") + sub->name();
        // .BR alternates bold and roman and joins its arguments without a space, so the name is
        // bold and "(1)" follows it directly.
        out += ".PP\n" + roffLine("Subcommands: " + names + ".") + "\nSee\n.BR " + escapeChars(pageName(*c)) +
               " (1).\n";
        seeAlso.push_back(pageName(*c));
    }
    out += sections(info.programSections);
    // These sections are repeated on each group page, whereas programSections appear on this page
    // only.
    out += sections(info.everyPage);
    if (!seeAlso.empty()) {
        out += ".SH \"SEE ALSO\"\n";
        for (size_t i = 0; i < seeAlso.size(); ++i)
            out += ".BR " + escapeChars(seeAlso[i]) + " (1)" + (i + 1 < seeAlso.size() ? "," : "") + "\n";
    }
    return out;
}

std::string groupPage(const Command& group, const ManualInfo& info) {
    const std::string page = pageName(group);
    std::string out = header(page, info);
    out += ".SH NAME\n" + roffLine(page + " - " + group.shortHelp) + "\n";
    out += ".SH SYNOPSIS\n.B " + escapeChars(group.commandPath()) + "\n" + italic("command") + " [" +
           italic("flags") + "] [" + italic("arguments") + "]\n";
    out += ".SH DESCRIPTION\n" + commandHelp(group) + aliasesLine(group);
    out += ".SH COMMANDS\n" + groupEntries(group, false);
    std::vector<const Flag*> inherited = inheritedFlags(group);
    if (hasVisibleFlags(inherited)) out += ".SH \"GLOBAL FLAGS\"\n" + flagList(inherited);
    out += sections(info.everyPage);
    // Points back to the program page, whose SEE ALSO in turn lists the group pages.
    const std::string root = rootOf(group).name();
    out += ".SH \"SEE ALSO\"\n.BR " + escapeChars(root) + " (1)\n";
    return out;
}

}  // namespace

std::string roffLine(std::string_view text) {
    std::string out = escapeChars(text);
    // A line that begins with a point or an apostrophe would be read as a roff request and vanish
    // from the page. The zero-width "\&" prevents that, so ".env" becomes "\&.env". It is added
    // after the escaping so that its backslash survives.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Lines starting at the margin form filled paragraphs, indented lines form blocks kept as written,
// and empty lines end either kind.
std::string manualText(std::string_view text) {
    std::string out;
    std::vector<std::string> filled, literal;
    bool first = true;
    // At most one of the two lists holds lines when this runs, because the loop flushes before it
    // switches from one kind to the other.
    auto flush = [&] {
        if (!filled.empty()) {
            if (!first) out += ".PP\n";
            for (const auto& l : filled) out += roffLine(l) + "\n";
            filled.clear();
            first = false;
        }
        if (!literal.empty()) {
            size_t indent = std::string::npos;
            // Only the indentation shared by the whole block is removed: lines indented by 2 and 4
            // come out with 0 and 2, so their relative layout is kept. A tab counts as one
            // character.
            for (const auto& l : literal) indent = std::min(indent, l.find_first_not_of(" \t"));
            out += first ? ".RS 4\n.nf\n" : ".PP\n.RS 4\n.nf\n";
            for (const auto& l : literal) out += roffLine(l.substr(indent)) + "\n";
            out += ".fi\n.RE\n";
            literal.clear();
            first = false;
        }
    };
    size_t start = 0;
    // With "<=" a text that ends in a newline gets one last empty line, which only flushes; start
    // then passes the size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text::trimRight(text.substr(start, end - start)));
        start = end + 1;
        if (line.empty()) {
            flush();
        } else if (line[0] == ' ' || line[0] == '\t') {
            if (!filled.empty()) flush();
            literal.push_back(std::move(line));
        } else {
            if (!literal.empty()) flush();
            filled.push_back(std::move(line));
        }
    }
    // Writes the last paragraph or block when no empty line follows it.
    flush();
    return out;
}

// The tree is read as it stands, so built-in commands appear only if they were added to the root
// beforehand. The program page comes first, then the group pages in name order.
std::vector<ManualPage> manualPages(const Command& root, const ManualInfo& info) {
    std::vector<ManualPage> pages;
    pages.push_back({root.name() + ".1", programPage(root, info)});
    for (const Command* c : availableChildren(root))
        if (isGroupWithChildren(*c)) pages.push_back({pageName(*c) + ".1", groupPage(*c, info)});
    return pages;
}

}  // namespace vk::cli
