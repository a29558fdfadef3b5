// Pieces of the command framework shared by dispatch, help and completion.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace vk::cli {

// The -h/--help flag of a command, added on first use.
Flag& ensureHelpFlag(Command& cmd);
// The help flag a command has or will get, for listings of a const command.
Flag helpFlagFor(const Command& cmd);

// Flags defined on the command itself (local and its own persistent ones),
// and the persistent flags it inherits from its ancestors, nearest first.
std::vector<const Flag*> ownFlags(const Command& cmd);
std::vector<const Flag*> inheritedFlags(const Command& cmd);

// The value name a flag line shows ("string", or the word in back quotes in
// the help text) and the help text without the back quotes.
std::pair<std::string, std::string> flagValueNameAndHelp(const Flag& f);
// The default as help shows it: text defaults quoted, "" when there is none.
std::string flagDefaultForDisplay(const Flag& f);

// The built-in help command is the root's child named "help".
bool isHelpCommand(const Command& cmd);
// Shown in listings and offered as a suggestion or completion.
bool isAvailable(const Command& cmd);
const Command& rootOf(const Command& cmd);

// The index of the first word that is not a flag or a flag's value, or
// words.size(). A flag takes the next word as its value unless it is boolean,
// written with "=", or a group of shorthands; "--" ends the search.
size_t firstWordIndex(const std::vector<std::string>& words, const Command& cmd);

// Finds the command named by the leading words; returns it and the words
// that are left (flags and arguments).
Command& findCommand(Command& root, std::vector<std::string>& rest);

// Subcommands of the root close to a mistyped word.
std::vector<std::string> suggestionsFor(const Command& root, std::string_view typed);
size_t editDistanceIgnoringCase(std::string_view a, std::string_view b);

// Adds the built-in `help` and `completion` commands to the root unless it
// has them: what execute does first, for readers of the whole tree such as
// the manual page writer.
void addBuiltinCommands(Command& root);

// The built-in completion commands: the completion group with one command per
// shell, and the hidden commands the scripts call.
std::unique_ptr<Command> newCompletionCmd();
std::unique_ptr<Command> newCompleteRequestCmd(bool withDescriptions);

}  // namespace vk::cli
