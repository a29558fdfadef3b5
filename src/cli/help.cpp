/*
 * Builds the usage and help texts of a command from the command tree, and answers the questions
 * about flags and visibility that go with them. helpText puts the introduction in front of
 * usageText, which gathers the command's own and inherited flags, sorts its children and lays out
 * each block in aligned columns. Whether a group is worth listing is decided by isAvailable and
 * hasAvailableChildren, which call each other down the tree. The texts are made from a const
 * command, so printing help changes nothing; only ensureHelpFlag modifies one.
 */
#include <algorithm>

#include "cli/framework.h"
#include "text/text.h"

namespace vk::cli {
namespace {

// The name column is at least this wide in both command lists, so lists of short names still line
// up alike.
constexpr size_t kMinNamePadding = 11;

std::string padRight(std::string_view s, size_t width) {
    std::string out(s);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

}  // namespace

std::pair<std::string, std::string> flagValueNameAndHelp(const Flag& f) {
    // Only the first pair of back quotes counts: "write to `file`" gives the name "file" and the
    // help "write to file". A single unpaired quote stays in the text, and the name then comes
    // from the flag's type, or is empty for a boolean.
    size_t open = f.help.find('`');
    if (open != std::string::npos) {
        size_t close = f.help.find('`', open + 1);
        if (close != std::string::npos) {
            std::string name = f.help.substr(open + 1, close - open - 1);
            std::string help = f.help.substr(0, open) + name + f.help.substr(close + 1);
            return {name, help};
        }
    }
    return {f.kind == FlagKind::Bool ? "" : f.typeName(), f.help};
}

std::string flagDefaultForDisplay(const Flag& f) {
    if (f.defaultText.empty()) return "";
    return f.kind == FlagKind::Text ? text::quote(f.defaultText) : f.defaultText;
}

namespace {

// One line per visible flag, sorted by name, help texts aligned.
std::string flagUsages(std::vector<const Flag*> flags) {
    // The vector is the function's own copy, so sorting leaves the caller's order alone.
    std::ranges::sort(flags, {}, &Flag::name);
    // The lines are collected first because the column width is known only after the longest left
    // part has been built.
    std::vector<std::pair<std::string, std::string>> lines;  // (left part, help)
    size_t width = 0;
    for (const Flag* f : flags) {
        if (f->hidden) continue;
        // Both forms put the long name at the same column: "  -x, --" and six spaces with "--" are
        // eight characters each.
        std::string left = f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
        auto [valueName, help] = flagValueNameAndHelp(*f);
        if (!valueName.empty()) left += " " + valueName;
        if (!f->defaultText.empty()) help += " (default " + flagDefaultForDisplay(*f) + ")";
        width = std::max(width, left.size());
        lines.emplace_back(std::move(left), std::move(help));
    }
    std::string out;
    // Three more than the left column, to match the gap written below, so that further lines of a
    // help text start under its first line.
    const std::string continuation = "\n" + std::string(width + 3, ' ');
    for (auto& [left, help] : lines) {
        out += padRight(left, width);
        out += "   ";
        for (char c : help) {
            if (c == '\n') out += continuation;
            else out += c;
        }
        out += '\n';
    }
    return out;
}

// Hidden children are included, so callers filter the list themselves. The pointers are borrowed
// from cmd.
std::vector<const Command*> sortedChildren(const Command& cmd) {
    std::vector<const Command*> out;
    for (const auto& c : cmd.children()) out.push_back(c.get());
    std::ranges::stable_sort(out, [](const Command* a, const Command* b) { return a->name() < b->name(); });
    return out;
}

bool hasAvailableChildren(const Command& cmd) {
    if (cmd.childrenDeferred()) return true;  // a deferred group promises a runnable subcommand
    return std::ranges::any_of(cmd.children(), [](const auto& c) { return isAvailable(*c); });
}

// Nodes without an action and without runnable descendants only carry text.
bool isHelpTopic(const Command& cmd) {
    if (!cmd.isGroup() || cmd.hidden || cmd.childrenDeferred()) return false;
    // This also holds for an empty child list, so a visible group without children counts as a
    // topic.
    return std::ranges::all_of(cmd.children(), [](const auto& c) { return isHelpTopic(*c); });
}

std::string useLine(const Command& cmd) {
    std::string line = cmd.parent() ? cmd.parent()->commandPath() + " " + cmd.use : cmd.use;
    // A use line that already places "[flags]" itself is left as it is.
    if (line.find("[flags]") == std::string::npos) line += " [flags]";
    return line;
}

}  // namespace

bool isHelpCommand(const Command& cmd) {
    // Only a direct child of the root qualifies; a command named "help" deeper in the tree is an
    // ordinary one.
    return cmd.name() == "help" && cmd.parent() != nullptr && cmd.parent()->parent() == nullptr;
}

bool isAvailable(const Command& cmd) {
    // The help command is excluded here, so listings that want it must ask isHelpCommand as well,
    // as usageText does.
    if (cmd.hidden || isHelpCommand(cmd)) return false;
    return !cmd.isGroup() || hasAvailableChildren(cmd);
}

const Command& rootOf(const Command& cmd) {
    const Command* c = &cmd;
    while (c->parent()) c = c->parent();
    return *c;
}

Flag helpFlagFor(const Command& cmd) {
    Flag f;
    f.name = "help";
    // The shorthand is given up when -h already means something else for this command; 0 stands
    // for no shorthand.
    f.shorthand = cmd.lookupShort('h') ? 0 : 'h';
    f.kind = FlagKind::Bool;
    f.help = "help for " + cmd.name();
    return f;
}

Flag& ensureHelpFlag(Command& cmd) {
    // An existing "help" flag is returned untouched, so repeated calls add nothing and a command
    // may define its own.
    if (Flag* f = cmd.flags().find("help")) return *f;
    Flag proto = helpFlagFor(cmd);
    return cmd.flags().boolean("help", proto.shorthand, &cmd.helpWanted, false, proto.help);
}

std::vector<const Flag*> ownFlags(const Command& cmd) {
    std::vector<const Flag*> out;
    for (const auto& f : cmd.flags().all()) out.push_back(f.get());
    // A local flag hides a persistent one of the same name, so each name is listed once.
    for (const auto& f : cmd.persistentFlags().all())
        if (!cmd.flags().find(f->name)) out.push_back(f.get());
    return out;
}

std::vector<const Flag*> inheritedFlags(const Command& cmd) {
    std::vector<const Flag*> out;
    // Looking through out as well makes the nearest ancestor win: if the parent and the root both
    // have "--output", only the parent's is listed.
    auto taken = [&](const std::string& name) {
        return cmd.flags().find(name) || cmd.persistentFlags().find(name) ||
               std::ranges::any_of(out, [&](const Flag* f) { return f->name == name; });
    };
    for (const Command* p = cmd.parent(); p != nullptr; p = p->parent())
        for (const auto& f : p->persistentFlags().all())
            if (!taken(f->name)) out.push_back(f.get());
    return out;
}

// Each block after the first begins with its own blank line and ends without a newline, so any
// block can be left out without leaving a gap. A new block should keep to this.
std::string usageText(const Command& cmd) {
    const bool hasSubcommands = hasAvailableChildren(cmd);
    const std::string path = cmd.commandPath();
    std::string s = "Usage:";
    if (!cmd.isGroup()) s += "\n  " + useLine(cmd);
    if (hasSubcommands) s += "\n  " + path + " [command]";
    if (!cmd.aliases.empty()) {
        s += "\n\nAliases:\n  " + cmd.name();
        for (const auto& a : cmd.aliases) s += ", " + a;
    }
    if (!cmd.example.empty()) s += "\n\nExamples:\n" + cmd.example;
    const auto children = sortedChildren(cmd);
    if (hasSubcommands) {
        size_t width = kMinNamePadding;
        for (const Command* c : children) width = std::max(width, c->name().size());
        s += "\n\nAvailable Commands:";
        for (const Command* c : children)
            if (isAvailable(*c) || isHelpCommand(*c)) s += "\n  " + padRight(c->name(), width) + " " + c->shortHelp;
    }
    std::vector<const Flag*> local = ownFlags(cmd);
    Flag synthesizedHelp;
    // The listing shows --help even if ensureHelpFlag has not run yet. The flag is a local
    // variable that the list points to, so it has to live until flagUsages is done.
    if (!cmd.flags().find("help")) {
        synthesizedHelp = helpFlagFor(cmd);
        local.push_back(&synthesizedHelp);
    }
    if (std::ranges::any_of(local, [](const Flag* f) { return !f->hidden; }))
        s += "\n\nFlags:\n" + std::string(text::trimRight(flagUsages(local)));
    std::vector<const Flag*> inherited = inheritedFlags(cmd);
    if (std::ranges::any_of(inherited, [](const Flag* f) { return !f->hidden; }))
        s += "\n\nGlobal Flags:\n" + std::string(text::trimRight(flagUsages(inherited)));
    if (std::ranges::any_of(children, [](const Command* c) { return isHelpTopic(*c); })) {
        size_t width = kMinNamePadding;
        for (const Command* c : children) width = std::max(width, c->commandPath().size());
        s += "\n\nAdditional help topics:";
        for (const Command* c : children)
            if (isHelpTopic(*c)) s += "\n  " + padRight(c->commandPath(), width) + " " + c->shortHelp;
    }
    if (hasSubcommands) s += "\n\nUse \"" + path + " [command] --help\" for more information about a command.";
    s += "\n";
    return s;
}

std::string helpText(const Command& cmd) {
    std::string s;
    std::string intro(text::trimRight(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp));
    if (!intro.empty()) s = intro + "\n\n";
    // A group with an empty child list has nothing to run, so its help is the introduction alone.
    if (!cmd.isGroup() || !cmd.children().empty()) s += usageText(cmd);
    return s;
}

}  // namespace vk::cli
