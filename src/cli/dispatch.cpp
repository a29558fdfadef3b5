/*
 * Turns the words of a command line into one action call and an exit status. The words first lead
 * down the command tree, and each matched name is removed; the rest is split into flags, which
 * write straight to their targets, and positional arguments. The argument count, the pre-check and
 * the required flags are then tested in that order before the action runs. Failures come back as a
 * Status and are printed in one place, in execute, which also catches exceptions. Completion uses
 * the same word scan, so both agree on which command a line names.
 */
#include <algorithm>
#include <exception>
#include <new>

#include "cli/framework.h"
#include "cli/values.h"
#include "text/controls.h"
#include "text/terminal_colour.h"
#include "text/text.h"

namespace vk::cli {
namespace {

// The help flag counts as boolean even before a command has it.
bool isBoolFlag(const Command& cmd, std::string_view name) {
    const Flag* f = cmd.lookupFlag(name);
    // Without the exception for help, "--help runs" would treat "runs" as the flag's value and
    // never reach that command. Other unknown names count as taking a value.
    return f ? f->kind == FlagKind::Bool : name == "help";
}

bool isBoolShort(const Command& cmd, char c) {
    const Flag* f = cmd.lookupShort(c);
    return f ? f->kind == FlagKind::Bool : c == 'h';
}

std::string flagDisplayName(const Flag& f) {
    if (f.shorthand) return std::string("-") + f.shorthand + ", --" + f.name;
    return "--" + f.name;
}

Status setFlag(Flag& f, std::string_view value) {
    if (auto s = f.set(value); !s)
        return fail("invalid argument " + text::quote(value) + " for " + text::quote(flagDisplayName(f)) +
                    " flag: " + s.error().message);
    return ok();
}

// "--name", "--name=value" or "--name value".
Status parseLong(const Command& cmd, const std::string& word, const Args& words, size_t& i) {
    std::string_view body = std::string_view(word).substr(2);
    // Refuses "---x" and "--=x". A bare "--" does not get this far, because parseFlags handles it
    // first.
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + word);
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    Flag* f = cmd.lookupFlag(name);
    if (!f) return fail("unknown flag: --" + std::string(name));
    if (eq != std::string_view::npos) return setFlag(*f, body.substr(eq + 1));
    // A boolean does not look at the next word: in "--flag false" the flag becomes true and
    // "false" stays a positional argument. Only "--flag=false" turns it off.
    if (f->kind == FlagKind::Bool) return setFlag(*f, "true");
    // The next word is taken whatever it looks like, even with a leading dash. The index belongs
    // to the caller, so moving it keeps the value from being read again.
    if (i + 1 < words.size()) return setFlag(*f, words[++i]);
    return fail("flag needs an argument: " + word);
}

// "-abc" (booleans), "-o value", "-ovalue", "-o=value".
Status parseShort(const Command& cmd, const std::string& word, const Args& words, size_t& i) {
    std::string_view letters = std::string_view(word).substr(1);
    // Takes one letter per round for as long as they are booleans; the first flag that needs a
    // value ends the word. In "-abo5", a and b are set to true and o gets "5".
    while (!letters.empty()) {
        char c = letters[0];
        Flag* f = cmd.lookupShort(c);
        if (!f) return fail("unknown shorthand flag: " + quoteShorthand(c) + " in -" + std::string(letters));
        // Tested before the boolean case, so that "-v=false" sets v to false instead of looking up
        // "=" as the next letter.
        if (letters.size() > 2 && letters[1] == '=') return setFlag(*f, letters.substr(2));
        if (f->kind == FlagKind::Bool) {
            VK_TRY(setFlag(*f, "true"));
            letters.remove_prefix(1);
            continue;
        }
        if (letters.size() > 1) return setFlag(*f, letters.substr(1));
        if (i + 1 < words.size()) return setFlag(*f, words[++i]);
        return fail("flag needs an argument: " + quoteShorthand(c) + " in -" + std::string(letters));
    }
    return ok();
}

// Sets the flags found among the words and returns the positional arguments.
Result<Args> parseFlags(const Command& cmd, const Args& words) {
    Args positional;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // An empty word and a single "-" are positional arguments, not flags.
        if (w.size() < 2 || w[0] != '-') {
            positional.push_back(w);
            continue;
        }
        if (w == "--") {
            positional.insert(positional.end(), words.begin() + static_cast<long>(i) + 1, words.end());
            break;
        }
        VK_TRY(w[1] == '-' ? parseLong(cmd, w, words, i) : parseShort(cmd, w, words, i));
    }
    return positional;
}

Status checkArgs(const Command& cmd, const Args& args) {
    const int n = static_cast<int>(args.size());
    const ArgRule& rule = cmd.args;
    switch (rule.kind) {
    case ArgRule::Any:
        return ok();
    case ArgRule::None:
        // A stray word after a command without arguments is most likely a mistyped subcommand, so
        // it is reported as one and not as a wrong count.
        if (n > 0) return fail("unknown command " + text::quote(args[0]) + " for " + text::quote(cmd.commandPath()));
        return ok();
    case ArgRule::Exact:
        if (n != rule.min)
            return fail("accepts " + std::to_string(rule.min) + " arg(s), received " + std::to_string(n));
        return ok();
    case ArgRule::AtLeast:
        if (n < rule.min)
            return fail("requires at least " + std::to_string(rule.min) + " arg(s), only received " +
                        std::to_string(n));
        return ok();
    case ArgRule::Range:
        if (n < rule.min || n > rule.max)
            return fail("accepts between " + std::to_string(rule.min) + " and " + std::to_string(rule.max) +
                        " arg(s), received " + std::to_string(n));
        return ok();
    }
    return ok();
}

Status checkRequiredFlags(const Command& cmd) {
    std::vector<const Flag*> all = ownFlags(cmd);
    for (const Flag* f : inheritedFlags(cmd)) all.push_back(f);
    // Sorted so that the message does not depend on the order of registration. Missing flags a and
    // b give: required flag(s) "a", "b" not set.
    std::ranges::sort(all, {}, &Flag::name);
    std::string missing;
    for (const Flag* f : all) {
        if (!f->required || f->changed) continue;
        if (!missing.empty()) missing += "\", \"";
        missing += f->name;
    }
    if (missing.empty()) return ok();
    return fail("required flag(s) \"" + missing + "\" not set");
}

// The nearest check wins: the walk goes from the command up to the root and stops at the first
// preRun, so those further up do not run. The check receives the command being run, not the node
// it was found on.
Status runPreCheck(Context& ctx, Command& cmd, const Args& args) {
    for (Command* c = &cmd; c != nullptr; c = c->parent())
        if (c->preRun) return c->preRun(ctx, cmd, args);
    return ok();
}

std::string unknownCommandMessage(const Command& root, const std::string& word) {
    std::string msg = "unknown command " + text::quote(word) + " for " + text::quote(root.commandPath());
    auto suggestions = suggestionsFor(root, word);
    if (!suggestions.empty()) {
        msg += "\n\nDid you mean this?\n";
        for (const auto& s : suggestions) msg += "\t" + s + "\n";
    }
    return msg;
}

// Runs the words; sets usageHint when the failure was an unknown command at the root.
Status dispatch(Command& root, Context& ctx, const Args& words, bool& usageHint) {
    Args rest = words;
    Command& cmd = findCommand(root, rest);
    // Only a word left over at the root is an unknown command. Below it, a leftover word is an
    // argument, or, for a group, leads to that group's help.
    if (&cmd == &root && !root.children().empty()) {
        if (size_t i = firstWordIndex(rest, root); i < rest.size()) {
            usageHint = true;
            return fail(unknownCommandMessage(root, rest[i]));
        }
    }
    Args args;
    if (cmd.disableFlagParsing) {
        args = rest;
    } else {
        // Must come before parsing, or -h and --help would be unknown flags.
        ensureHelpFlag(cmd);
        VK_TRY_ASSIGN(parsed, parseFlags(cmd, rest));
        args = std::move(parsed);
        // Help goes before the argument and required-flag checks, so it works on an incomplete
        // command line. A flag that fails to parse is still reported first.
        if (cmd.helpWanted) {
            ctx.out << helpText(cmd);
            return ok();
        }
    }
    // Stands after the parsing, so a wrong flag on a group is an error and not just a reason to
    // print its help.
    if (cmd.isGroup()) {
        ctx.out << helpText(cmd);
        return ok();
    }
    // The order decides which error the user sees: a wrong count before anything the pre-check
    // does, and a missing required flag only once the pre-check has passed.
    VK_TRY(checkArgs(cmd, args));
    VK_TRY(runPreCheck(ctx, cmd, args));
    VK_TRY(checkRequiredFlags(cmd));
    return cmd.run(ctx, cmd, args);
}

// Words as a bracketed list, each in grave accents when it can be.
std::string topicList(const Args& words) {
    std::string out = "[";
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool plain = std::ranges::none_of(w, [](char c) {
            // Where char is signed, the bytes of UTF-8 text are negative and would count as below
            // 0x20. The conversion keeps such words plain.
            auto b = static_cast<unsigned char>(c);
            return (b < 0x20 && c != '\t') || c == '`' || b == 0x7F;
        });
        if (i > 0) out += ' ';
        out += plain ? "`" + w + "`" : text::quote(w);
    }
    return out + "]";
}

std::unique_ptr<Command> newHelpCmd(const std::string& rootName) {
    auto cmd = std::make_unique<Command>("help [command]", "Help about any command");
    cmd->longHelp = "Help provides help for any command in the application.\nSimply type " + rootName +
                    " help [path to command] for full details.";
    cmd->run = [](Context& ctx, Command& self, const Args& args) -> Status {
        Command& root = *self.parent();
        Args rest = args;
        Command& target = findCommand(root, rest);
        // Only a topic whose first word matches nothing is unknown. With "runs nosuch" the help of
        // runs is printed. Both cases return ok, so the exit status is 0.
        if (&target == &root && firstWordIndex(rest, root) < rest.size()) {
            ctx.err << "Unknown help topic " << topicList(args) << "\n" << usageText(root);
            return ok();
        }
        ensureHelpFlag(target);
        ctx.out << helpText(target);
        return ok();
    };
    return cmd;
}

}  // namespace

// Gives the index of the first word that is neither a flag nor a flag's value, or words.size()
// when there is none. If --name takes a value, "--name x runs" gives 2 and "--name=x runs" gives
// 1. Grouped shorthands such as "-abc" are skipped without a value, and empty words are passed
// over.
size_t firstWordIndex(const std::vector<std::string>& words, const Command& cmd) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") return words.size();
        bool hasValue = w.find('=') != std::string::npos;
        if (w.starts_with("--") && !hasValue) {
            if (!isBoolFlag(cmd, std::string_view(w).substr(2))) ++i;
        } else if (w.size() == 2 && w[0] == '-' && !hasValue) {
            if (!isBoolShort(cmd, w[1])) ++i;
        } else if (!w.empty() && w[0] != '-') {
            return i;
        }
    }
    return words.size();
}

Command& findCommand(Command& root, std::vector<std::string>& rest) {
    Command* cmd = &root;
    for (;;) {
        // Scanned again with the flags of the command reached so far, because whether a flag takes
        // the next word depends on what that command knows. From "--name x runs wait id", rest
        // ends as "--name x id" when wait has no child called id.
        size_t i = firstWordIndex(rest, *cmd);
        if (i == rest.size()) return *cmd;
        Command* next = cmd->findChild(rest[i]);
        if (!next) return *cmd;
        rest.erase(rest.begin() + static_cast<long>(i));
        cmd = next;
    }
}

// A program that brings its own help or completion command keeps it.
void addBuiltinCommands(Command& root) {
    if (!root.findChild("help")) root.add(newHelpCmd(root.name()));
    if (!root.findChild("completion")) root.add(newCompletionCmd());
}

int execute(Command& root, Context& ctx, const Args& words) {
    addBuiltinCommands(root);
    // The request commands of the completion scripts exist only while they
    // serve a request, so that they never take part in listings.
    if (!words.empty() && (words[0] == "__complete" || words[0] == "__completeNoDesc") && !root.findChild(words[0]))
        root.add(newCompleteRequestCmd(words[0] == "__complete"));

    bool usageHint = false;
    Status result;
    try {
        // Besides its own failures, dispatch lets exceptions from actions and completers through.
        // The bad_alloc handler has to stand first, because std::exception is its base and would
        // catch it too.
        result = dispatch(root, ctx, words, usageHint);
    } catch (const std::bad_alloc&) {
        result = fail("out of memory");
    } catch (const std::exception& e) {
        result = fail(e.what());
    }
    if (result) return 0;
    // The message may carry text from an answer or a file: on a terminal its
    // control characters are shown, not acted on.
    const std::string& message = result.error().message;
    // isErrorTerminal may be unset, which counts as no terminal. Output that goes to a file or a
    // pipe then gets the message unchanged.
    const bool onTerminal = ctx.isErrorTerminal && ctx.isErrorTerminal();
    // The label is coloured where standard error shows colours; the message is not.
    ctx.err << (ctx.errorColours ? text::coloured("Error:", text::Colour::BoldRed) : std::string("Error:")) << ' '
            << (onTerminal ? text::showControls(message, text::KeptControls::LineFeedsAndTabs) : message)
            << "\n";
    if (usageHint) ctx.err << "Run '" << root.commandPath() << " --help' for usage.\n";
    return 1;
}

}  // namespace vk::cli
