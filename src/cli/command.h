// The command framework: a tree of commands with flags, argument rules,
// generated help and the dispatch order the program relies on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace vk::cli {

using Duration = std::chrono::nanoseconds;

enum class FlagKind {
    Text,
    Bool,
    Int,
    Duration,
    TextArray,  // repeatable, each value kept whole ("stringArray")
    TextSlice,  // repeatable, each value split at commas with CSV quoting ("strings")
};

// Completion: what a command or a flag offers for the word being typed.
struct Candidate {
    std::string value;
    std::string description;  // shown beside the value by shells that show one
};

struct Completion {
    // The values to offer; the framework keeps those that continue what is
    // typed.
    std::vector<Candidate> candidates;
    // Otherwise, offer local names: nothing, files and folders, or folders.
    enum class Paths { None, Files, Folders } paths = Paths::None;
};

// args: the command's arguments given before the word being typed.
using Completer = std::function<Completion(Context& ctx, const std::vector<std::string>& args)>;

struct Flag {
    std::string name;
    char shorthand = 0;
    FlagKind kind = FlagKind::Text;
    std::string help;
    std::string defaultText;  // the default as help prints it, text defaults unquoted ("" = none shown)
    bool required = false;
    bool hidden = false;
    bool takesPath = false;  // completion offers file names for the value
    Completer completeValue;  // completion of the value (names, enumerated values)
    bool changed = false;    // the user gave this flag

    // Exactly one target is set, matching kind.
    std::string* text = nullptr;
    bool* boolean = nullptr;
    int64_t* integer = nullptr;
    Duration* duration = nullptr;
    std::vector<std::string>* list = nullptr;

    // Parses and stores one value and marks the flag changed; for lists the
    // first value given replaces the default and later ones add to it.
    // The error is the parser's own cause (the caller wraps it into
    // "invalid argument ... for ... flag: ...").
    Status set(std::string_view value);
    // "string", "bool", "int", "duration", "stringArray", "strings".
    std::string typeName() const;
};

class FlagSet {
public:
    Flag& text(std::string name, char shorthand, std::string* target, std::string def, std::string help);
    Flag& boolean(std::string name, char shorthand, bool* target, bool def, std::string help);
    Flag& integer(std::string name, char shorthand, int64_t* target, int64_t def, std::string help);
    Flag& duration(std::string name, char shorthand, Duration* target, Duration def, std::string help);
    Flag& textArray(std::string name, char shorthand, std::vector<std::string>* target, std::string help);
    Flag& textSlice(std::string name, char shorthand, std::vector<std::string>* target, std::string help);

    Flag* find(std::string_view name) const;
    Flag* findShort(char shorthand) const;
    const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }

private:
    Flag& add(std::unique_ptr<Flag> flag);
    std::vector<std::unique_ptr<Flag>> flags_;
};

struct ArgRule {
    enum Kind { Any, None, Exact, AtLeast, Range } kind = Any;
    int min = 0;
    int max = 0;

    static ArgRule any() { return {Any, 0, 0}; }
    static ArgRule none() { return {None, 0, 0}; }
    static ArgRule exactly(int n) { return {Exact, n, n}; }
    static ArgRule atLeast(int n) { return {AtLeast, n, 0}; }
    static ArgRule range(int lo, int hi) { return {Range, lo, hi}; }
};

class Command;
using Args = std::vector<std::string>;
using Action = std::function<Status(Context& ctx, Command& cmd, const Args& args)>;

class Command {
public:
    Command(std::string use, std::string shortHelp);

    std::string use;  // first word is the name
    std::string shortHelp;
    std::string longHelp;
    std::string example;
    std::vector<std::string> aliases;
    ArgRule args = ArgRule::any();
    bool hidden = false;
    Action preRun;  // persistent pre-check: runs for this node and its descendants
    Action run;     // empty: the node is a group and prints its help
    // Every word after the command path goes to the action as it is, flags included.
    bool disableFlagParsing = false;
    bool helpWanted = false;  // target of the -h/--help flag every command gets
    // Completion of the arguments; unset, the shell offers file names while
    // arguments may still be given.
    Completer completeArgs;

    FlagSet& flags() { return local_; }
    FlagSet& persistentFlags() { return persistent_; }
    const FlagSet& flags() const { return local_; }
    const FlagSet& persistentFlags() const { return persistent_; }

    Command& add(std::unique_ptr<Command> child);
    const std::vector<std::unique_ptr<Command>>& children() const;
    // A group's subcommands built on first need: addChildren runs once, when
    // anything first asks for the children, so that a command line naming
    // another group never pays for building these. A deferred group must
    // have a visible runnable subcommand: listings count it available
    // without building it.
    void deferChildren(std::function<void(Command&)> addChildren);
    bool childrenDeferred() const { return static_cast<bool>(pendingChildren_); }
    Command* parent() const { return parent_; }
    Command* findChild(std::string_view nameOrAlias) const;

    std::string name() const;
    std::string commandPath() const;  // "velkarion runs wait"
    bool isGroup() const { return !run; }

    // Looks the flag up among local flags, then persistent flags up the tree.
    Flag* lookupFlag(std::string_view name) const;
    Flag* lookupShort(char shorthand) const;
    bool flagChanged(std::string_view name) const;
    void markRequired(std::string_view name);

private:
    FlagSet local_;
    FlagSet persistent_;
    void buildDeferredChildren() const;

    std::vector<std::unique_ptr<Command>> children_;
    mutable std::function<void(Command&)> pendingChildren_;
    Command* parent_ = nullptr;
};

// Adds the built-in help and completion commands, dispatches the words and
// prints any error as "Error: ..." on ctx.err. Returns the exit status.
int execute(Command& root, Context& ctx, const Args& words);

// Help text of a command (long or short help, then the usage block).
std::string helpText(const Command& cmd);
std::string usageText(const Command& cmd);

}  // namespace vk::cli
