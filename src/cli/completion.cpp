// Shell completion: the `completion` commands print a script for a shell;
// the script asks the program itself for candidates through the hidden
// request commands, which print one candidate per line (a tab between the
// value and its description) and a last line ":<directive>".
#include <algorithm>
#include <chrono>
#include <optional>

#include "cli/framework.h"
#include "os/file_system.h"
#include "os/path_style.h"
#include "text/controls.h"

namespace vk::cli {
namespace {

// What the shell does besides offering the candidates (bit flags).
enum Directive : int {
    // The scripts below test these values as plain numbers: bash and zsh with "& 2" and "& 4",
    // PowerShell with -band, fish with a remainder. A changed or added bit therefore has to be
    // changed in the script texts too, and scripts users have already installed keep the old
    // meaning.
    kDefault = 0,     // fall back to the shell's file completion when there is no candidate
    kNoSpace = 2,     // add no blank after the completed word
    kNoFileComp = 4,  // never fall back to file completion
};

// How long a completion waits for the service before it offers nothing.
constexpr std::chrono::milliseconds kServiceBudget{1000};

// Without a line feed find gives npos and substr keeps the whole text. A candidate is one line of
// output, so a help text of several lines must be cut before it becomes a description.
std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// Appends the children whose name continues the prefix. Aliases are not offered, and the help
// command passes even where isAvailable would turn it away.
void addSubcommands(const Command& cmd, std::string_view prefix, std::vector<Candidate>& out) {
    size_t first = out.size();
    for (const auto& c : cmd.children()) {
        if (!(isAvailable(*c) || isHelpCommand(*c))) continue;
        if (c->name().starts_with(prefix)) out.push_back({c->name(), c->shortHelp});
    }
    // Only the part added here is sorted, so candidates already in the list keep their places in
    // front.
    std::stable_sort(out.begin() + static_cast<long>(first), out.end(),
                     [](const Candidate& a, const Candidate& b) { return a.value < b.value; });
}

// The prefix "-" gives both forms of a flag, "--name" and its shorthand. "--na" gives long names
// only, and "-n" gives nothing, since no long name starts with it and the shorthand needs exactly
// "-".
void addFlags(const Command& cmd, std::string_view prefix, std::vector<Candidate>& out) {
    std::vector<const Flag*> flags = ownFlags(cmd);
    for (const Flag* f : inheritedFlags(cmd)) flags.push_back(f);
    // Own and inherited flags are sorted as one list, so where a flag came from does not show, and
    // its long and short forms stay side by side.
    std::ranges::sort(flags, {}, &Flag::name);
    for (const Flag* f : flags) {
        if (f->hidden) continue;
        std::string help = firstLine(f->help);
        if (std::string name = "--" + f->name; name.starts_with(prefix)) out.push_back({name, help});
        if (prefix == "-" && f->shorthand) out.push_back({std::string("-") + f->shorthand, help});
    }
}

// Entries of the directory part of the prefix whose names continue it;
// directories end with "/". Hidden entries only when asked for with a dot.
// A relative directory part is read below the working directory; on
// Windows "\\" separates too, and the typed directory part is kept as typed.
void addPaths(const Context& ctx, std::string_view prefix, std::vector<Candidate>& out, bool foldersOnly = false) {
    // "src/ma" splits into the folder part "src/" and the base "ma". "ma" has an empty folder part
    // and is looked for in the working directory, and "src/" has an empty base, which every name
    // continues.
    const size_t slash = prefix.find_last_of(os::kWindowsPaths ? "/\\" : "/");
    const std::string dirPart = slash == std::string_view::npos ? "" : std::string(prefix.substr(0, slash + 1));
    const std::string base(prefix.substr(dirPart.size()));
    // A drive such as "C:" counts as rooted on Windows, even with no separator after it, so the
    // working directory is not put in front of it.
    const bool fromRoot = dirPart.starts_with('/') ||
                          (os::kWindowsPaths && (dirPart.starts_with('\\') || (dirPart.size() >= 2 && dirPart[1] == ':')));
    std::string folder = dirPart.empty() ? "." : dirPart;
    // Only the folder that is read gets the working directory in front. The candidates are built
    // from dirPart, so they still begin with what the user typed and the shell can match them.
    if (!fromRoot && !ctx.workingDir.path.empty()) folder = ctx.workingDir.path + os::kPathSeparator + folder;
    const os::FolderListing listing = os::listFolder(folder, os::Links::Follow);
    std::vector<std::string> names;
    for (const os::FolderEntry& entry : listing.entries) {
        std::string name = entry.name;
        if (!name.starts_with(base) || (name[0] == '.' && !base.starts_with("."))) continue;
        os::FileKind kind = entry.kind;
        // A link is resolved to what it points at, so that a link to a folder gets the slash and
        // passes foldersOnly. A failure is not reported: the entry is then handled by whatever
        // kind came back.
        if (kind == os::FileKind::SymbolicLink) {
            os::SystemFailure ignored;
            kind = os::fileKind(folder + os::kPathSeparator + name, os::Links::Follow, ignored);
        }
        // The slash also carries information to the callers: they recognise a single folder by it
        // and then ask the shell for no blank.
        if (kind == os::FileKind::Directory) name += '/';
        else if (foldersOnly) continue;
        names.push_back(dirPart + name);
    }
    std::ranges::sort(names);
    for (auto& n : names) out.push_back({std::move(n), ""});
}

// The flag whose value the current word is: the word before was a flag
// that takes a value in the next word.
const Flag* pendingValueFlag(const Command& cmd, const Args& before) {
    if (before.empty()) return nullptr;
    const std::string& w = before.back();
    // "--name=value" already holds its value, so the word being typed is something new.
    if (w.find('=') != std::string::npos) return nullptr;
    const Flag* f = nullptr;
    if (w.starts_with("--") && w.size() > 2) f = cmd.lookupFlag(std::string_view(w).substr(2));
    else if (w.size() == 2 && w[0] == '-' && w[1] != '-') f = cmd.lookupShort(w[1]);
    // A boolean never takes the next word, so after it the current word is completed as an
    // argument or a command. An unknown flag gives null as well.
    return f && f->kind != FlagKind::Bool ? f : nullptr;
}

// Tells whether one more argument would break the command's rule. With range(1, 2), one given
// argument leaves room and two do not. Exact can share the test because exactly(n) stores n as max
// too, while Any and AtLeast have no upper end.
bool argumentsFull(const Command& cmd, size_t given) {
    switch (cmd.args.kind) {
    case ArgRule::None: return true;
    case ArgRule::Exact:
    case ArgRule::Range: return given >= static_cast<size_t>(cmd.args.max);
    default: return false;
    }
}

// The flags typed before the word being completed take their values, so
// that what a completion asks the service uses the typed --endpoint,
// --namespace and the like. A value that does not parse is left out.
void takeTypedFlags(const Command& cmd, const Args& words) {
    // Works on the words that findCommand left over, and writes through each flag's target just as
    // a real run would. It must run before any completer is called, because completers see the
    // typed settings only through those targets.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") return;
        if (w.size() < 2 || w[0] != '-') continue;
        Flag* f = nullptr;
        std::optional<std::string> value;
        if (w.starts_with("--")) {
            const size_t eq = w.find('=');
            // The count for substr leaves out the two dashes: in "--endpoint=x" the sign is at 10,
            // so 8 characters from position 2 give "endpoint". Without a sign the rest of the word
            // is the name.
            f = cmd.lookupFlag(std::string_view(w).substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
            if (eq != std::string::npos) value = w.substr(eq + 1);
        } else if (w.size() == 2) {
            f = cmd.lookupShort(w[1]);
        } else {
            continue;
        }
        // An unknown flag is passed over alone. The word after it is not taken as its value but
        // looked at in its own right.
        if (!f) continue;
        if (!value && f->kind == FlagKind::Bool) value = "true";
        // Moving the index along with the value keeps a value that starts with a dash from being
        // read as a flag in the next round. A flag at the very end has no value yet and stays
        // unset.
        if (!value && i + 1 < words.size()) value = words[++i];
        if (value) (void)f->set(*value);
    }
}

// Whether a value is a word the user could type: a name from the service
// with a control character (an escape sequence, a line feed) or a blank
// would reach the shell's command line as something else.
bool isTypableWord(std::string_view value) {
    return !value.empty() && value.find_first_of(" \t") == std::string_view::npos &&
           !text::hasControls(value, text::KeptControls::None);
}

// What a completer gave, kept to the values that continue the typed prefix
// and that the user could type; descriptions show their control characters.
int offer(const Context& ctx, const Completion& c, std::string_view prefix, std::vector<Candidate>& out) {
    for (const auto& candidate : c.candidates)
        if (candidate.value.starts_with(prefix) && isTypableWord(candidate.value))
            out.push_back({candidate.value, text::showControls(candidate.description, text::KeptControls::None)});
    if (c.paths != Completion::Paths::None) addPaths(ctx, prefix, out, c.paths == Completion::Paths::Folders);
    // With one folder as the only candidate, the user will likely go on typing below it, so no
    // blank is wanted. A lone "src/" gives 4 | 2 = 6, while "src/" and "srv/" together give 4.
    const bool oneDirectory = out.size() == 1 && out[0].value.ends_with('/');
    return kNoFileComp | (oneDirectory ? kNoSpace : 0);
}

// The arguments among the words: all words after "--", and the words
// before it that are neither flags nor flag values.
Args argumentsOf(const Command& cmd, Args words) {
    Args args;
    // firstWordIndex finds nothing once it meets "--", so the tail is split off first. It is
    // copied before the erase, which would make iterators into it invalid. Without a "--", both
    // the tail and the erased range are empty.
    auto dash = std::ranges::find(words, "--");
    Args afterDash(dash == words.end() ? words.end() : dash + 1, words.end());
    words.erase(dash, words.end());
    // Each argument found is removed and the scan starts again from the front, so flags stay next
    // to their values. For "--name x a b", where --name takes a value, index 2 gives "a", then
    // index 2 again gives "b", and then the index equals the size.
    for (size_t i = firstWordIndex(words, cmd); i < words.size(); i = firstWordIndex(words, cmd)) {
        args.push_back(words[i]);
        words.erase(words.begin() + static_cast<long>(i));
    }
    args.insert(args.end(), afterDash.begin(), afterDash.end());
    return args;
}

// Fills out and returns the directive bits. The last request word is the one being typed, possibly
// empty, and the rest come before it. The cases are tried in a fixed order: a flag's value, a
// flag's name, the path after help, subcommands, and last the command's arguments. Each case
// returns, so candidates of two kinds are never mixed.
int complete(Context& ctx, Command& root, const Args& request, std::vector<Candidate>& out) {
    Args before(request.begin(), request.end() - (request.empty() ? 0 : 1));
    const std::string current = request.empty() ? "" : request.back();
    // findCommand also erases the command names from before. What is left is flags, their values
    // and arguments, which is what the helpers below expect.
    Command* cmd = &findCommand(root, before);
    const bool flagsEnded = std::ranges::find(before, "--") != before.end();
    takeTypedFlags(*cmd, before);

    const Flag* valueFlag = nullptr;
    std::string valuePrefix = current;
    // In "--name=pre" only "pre" is compared with the candidates, and those are printed without
    // the "--name=" part. The bash script cuts its current word at the same sign to match.
    if (!flagsEnded && current.starts_with("--") && current.find('=') != std::string::npos) {
        size_t eq = current.find('=');
        valueFlag = cmd->lookupFlag(std::string_view(current).substr(2, eq - 2));
        valuePrefix = current.substr(eq + 1);
        // An unknown flag name gives no candidates, and the bit keeps the shell from offering
        // files for it.
        if (!valueFlag) return kNoFileComp;
    } else if (!flagsEnded) {
        valueFlag = pendingValueFlag(*cmd, before);
    }
    if (valueFlag) {
        // A completer of the flag's own goes before takesPath. It also gets the arguments typed so
        // far, so its values can depend on them.
        if (valueFlag->completeValue) return offer(ctx, valueFlag->completeValue(ctx, argumentsOf(*cmd, before)), valuePrefix, out);
        if (!valueFlag->takesPath) return kNoFileComp;
        addPaths(ctx, valuePrefix, out);
        bool oneDirectory = out.size() == 1 && out[0].value.ends_with('/');
        return kNoFileComp | (oneDirectory ? kNoSpace : 0);
    }
    // After "--" a word with a dash is an argument, so it falls through to the argument cases.
    if (!flagsEnded && current.starts_with("-")) {
        // Dispatch gives the help flag only to the command it runs, which here is the request
        // command. The command being completed needs its own before its flags are listed.
        ensureHelpFlag(*cmd);
        addFlags(*cmd, current, out);
        return kNoFileComp;
    }
    if (isHelpCommand(*cmd)) {
        // `help` takes a command path.
        std::erase_if(before, [](const std::string& w) { return w.starts_with("-"); });
        // findCommand removes each word it can follow, so an empty rest means the whole path
        // exists. After "help runs" the subcommands of runs are offered, but after "help nosuch"
        // one word remains and nothing is.
        Command& target = findCommand(root, before);
        if (before.empty()) addSubcommands(target, current, out);
        return kNoFileComp;
    }
    // Asking for the children builds a deferred group's subcommands, so completing inside a group
    // works without it having been used before.
    if (!cmd->children().empty()) {
        addSubcommands(*cmd, current, out);
        return kNoFileComp;
    }
    const Args args = argumentsOf(*cmd, before);
    // Checked before the completer is called, so a command that can take no more arguments costs
    // no request.
    if (argumentsFull(*cmd, args.size())) return kNoFileComp;
    if (cmd->completeArgs) return offer(ctx, cmd->completeArgs(ctx, args), current, out);
    // The one way out without kNoFileComp: arguments are still allowed and nothing knows their
    // values, so the shell offers its own file names.
    return kDefault;
}

// Joins a fixed text with the program's name wherever the function or command is named. The words
// are rebuilt because bash would hand over "--name=va" as "--name", "=" and "va", which the
// program could not tell from three words. For a typed "ab:cd" the script keeps "ab:" in shown and
// cuts it from each reply, so "ab:cde" is returned as "cde"; otherwise bash would insert the first
// part twice.
std::string bashScript(const std::string& name, bool descriptions) {
    (void)descriptions;  // bash shows no descriptions
    return R"(# bash completion for )" + name + R"(

__)" + name + R"(_complete() {
    local -a request=() lines=()
    local i word joining=0 adjacent pos=0 rest
    # Rebuild the words up to the cursor as they were typed: bash splits
    # "--flag=value" at "=" and a URL at every ":" (COMP_WORDBREAKS). A word
    # of colons is joined to the words it touches on the command line.
    for ((i = 0; i <= COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        adjacent=0
        if ((pos >= 0)); then
            rest=${COMP_LINE:pos}
            rest=${rest%%[![:space:]]*}
            ((${#rest} == 0 && i > 0)) && adjacent=1
            pos=$((pos + ${#rest}))
            if [[ ${COMP_LINE:pos:${#word}} == "$word" ]]; then
                pos=$((pos + ${#word}))
            else
                pos=-1
                adjacent=0
            fi
        fi
        ((i == 0)) && continue
        if [[ $word == "=" && ${#request[@]} -gt 0 && ${request[-1]} == --* ]]; then
            request[-1]+="="
            joining=1
            continue
        fi
        if [[ -n $word && -z ${word//:/} && $adjacent == 1 && ${#request[@]} -gt 0 && $COMP_WORDBREAKS == *:* ]]; then
            request[-1]+=$word
            joining=1
            continue
        fi
        if ((joining)) && [[ $adjacent == 1 || ${request[-1]} == *= ]]; then
            request[-1]+=$word
            joining=0
            continue
        fi
        joining=0
        request+=("$word")
    done
    local cur=${request[-1]}
    [[ $cur == --*=* ]] && cur=${cur#*=}
    # bash replaces only what follows the last colon of the word.
    local shown=""
    [[ $COMP_WORDBREAKS == *:* && $cur == *:* ]] && shown=${cur%"${cur##*:}"}

    mapfile -t lines < <("${COMP_WORDS[0]}" __completeNoDesc "${request[@]}" 2>/dev/null)
    ((${#lines[@]} > 0)) || return
    local directive=${lines[-1]#:}
    unset 'lines[-1]'

    COMPREPLY=()
    local line
    for line in "${lines[@]}"; do
        COMPREPLY+=("${line%%$'\t'*}")
    done
    if (((directive & 2) != 0)); then
        compopt -o nospace 2>/dev/null
    fi
    if ((${#COMPREPLY[@]} == 0 && (directive & 4) == 0)); then
        compopt -o default 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    if [[ -n $shown ]]; then
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=${COMPREPLY[i]#"$shown"}
        done
    fi
}

complete -F __)" + name + R"(_complete )" + name + "\n";
}

// The (@f) expansion splits the answer into lines, and the last one, without its colon, is the
// directive. _describe separates value and description at the first bare colon, so colons in a
// value are escaped: "a:b" is passed as "a\:b".
std::string zshScript(const std::string& name, bool descriptions) {
    // The choice is fixed when the script is printed: --no-descriptions changes which request
    // command the text names, and the installed script has no switch for it.
    const std::string request = descriptions ? "__complete" : "__completeNoDesc";
    return R"(#compdef )" + name + R"(
# zsh completion for )" + name + R"(

_)" + name + R"(() {
    local -a request lines candidates
    local directive line value description
    request=("${(@)words[2,CURRENT]}")
    lines=("${(@f)$("${words[1]}" )" + request + R"( "${request[@]}" 2>/dev/null)}")
    (( ${#lines} > 0 )) || return 1
    directive=${lines[-1]#:}
    lines=("${(@)lines[1,-2]}")
    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        value=${line%%$'\t'*}
        description=""
        [[ $line == *$'\t'* ]] && description=${line#*$'\t'}
        value=${value//:/\\:}
        if [[ -n $description ]]; then
            candidates+=("$value:$description")
        else
            candidates+=("$value")
        fi
    done
    if (( ${#candidates} > 0 )); then
        if (( directive & 2 )); then
            _describe -t values 'completions' candidates -S ''
        else
            _describe -t values 'completions' candidates
        fi
        return
    fi
    (( directive & 4 )) || _files
}

# Autoloaded from a folder of $fpath, this file is the function's body:
# complete now. Sourced, it registers the function, first starting the
# completion system when the shell has not (a bare zsh without compinit).
if [[ $funcstack[1] == _)" + name + R"( ]]; then
    _)" + name + R"( "$@"
else
    if (( ! $+functions[compdef] )); then
        autoload -Uz compinit && compinit -i
    fi
    compdef _)" + name + " " + name + R"(
fi
)";
}

// Fish itself reads a tab as the border between value and description, so lines are echoed
// unchanged. Its own file completion is off through -f, so the script calls it when there are no
// candidates and bit 4 is clear. The remainders isolate that bit: 6 gives 6 - 2 = 4, so no files,
// and 0 gives 0. Bit 2 is not used here.
std::string fishScript(const std::string& name, bool descriptions) {
    const std::string request = descriptions ? "__complete" : "__completeNoDesc";
    return R"(# fish completion for )" + name + R"(

function __)" + name + R"(_complete
    set -l tokens (commandline -opc)
    set -l request $tokens[2..-1] (commandline -ct)
    set -l lines ($tokens[1] )" + request + R"( $request 2>/dev/null)
    test (count $lines) -gt 0; or return
    set -l directive (string replace -r '^:' '' -- $lines[-1])
    set -e lines[-1]
    for line in $lines
        echo $line
    end
    if test (count $lines) -eq 0; and test (math "$directive % 8 - $directive % 4") -eq 0
        __fish_complete_path (commandline -ct)
    end
end

complete -c )" + name + R"( -f -a '(__)" + name + R"(_complete)'
)";
}

// The console encoding is a setting of the whole session, so the finally block puts it back even
// when the call fails. The blank after a word is added by the script: a lone "wait" with directive
// 4 becomes "wait ", while a lone "src/" with 6 stays open. Quotes go into the inserted text only;
// the list shows the plain value.
std::string powershellScript(const std::string& name, bool descriptions) {
    const std::string request = descriptions ? "__complete" : "__completeNoDesc";
    return R"(# powershell completion for )" + name + R"(

Register-ArgumentCompleter -Native -CommandName ')" + name + R"(' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $elements = @($commandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $cursorPosition })
    $program = $elements[0].ToString()
    $request = @($elements | Select-Object -Skip 1 | ForEach-Object { $_.ToString() })
    if ($wordToComplete -eq '') {
        # Old PowerShell versions drop empty arguments to programs.
        if ($PSVersionTable.PSVersion -lt [version]'7.3') { $request += '""' } else { $request += '' }
    }
    # The program writes UTF-8: read it as such, whatever the console's code page.
    $encoding = [Console]::OutputEncoding
    try {
        [Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)
        $lines = @(& $program )" + request + R"( @request 2>$null)
    } finally {
        [Console]::OutputEncoding = $encoding
    }
    if ($lines.Count -eq 0) { return }
    $directive = [int]($lines[-1].TrimStart(':'))
    $candidates = @($lines | Select-Object -SkipLast 1 | Where-Object { $_ -ne '' })
    if ($candidates.Count -eq 0 -and ($directive -band 4) -eq 0) { return }
    foreach ($line in $candidates) {
        $parts = $line.Split("`t", 2)
        $value = $parts[0]
        $description = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $value }
        # A path with blanks or PowerShell's own characters is one word only in quotes.
        if ($value -match "[\s'`"``$;,(){}@&|<>#]") { $value = "'" + $value.Replace("'", "''") + "'" }
        if (($directive -band 2) -eq 0 -and $candidates.Count -eq 1) { $value += ' ' }
        [System.Management.Automation.CompletionResult]::new($value, $parts[0], 'ParameterValue', $description)
    }
}
)";
}

// All four shells share this shape and differ only in the function that makes the text, so a new
// shell needs a function of the same signature and one more add in the group.
std::unique_ptr<Command> newShellCmd(std::string shell, std::string (*script)(const std::string&, bool)) {
    auto cmd = std::make_unique<Command>(shell, "Generate the autocompletion script for " + shell);
    cmd->args = ArgRule::none();
    // The flag keeps only a raw pointer to this value and sets it while parsing, after this
    // function has returned. The shared pointer captured by run keeps it alive as long as the
    // command has its action.
    auto noDescriptions = std::make_shared<bool>(false);
    cmd->flags().boolean("no-descriptions", 0, noDescriptions.get(), false, "disable completion descriptions");
    cmd->run = [script, noDescriptions](Context& ctx, Command& self, const Args&) -> Status {
        // The root's name is used, not the name of this command, because the script must be
        // registered for the program the user types.
        ctx.out << script(rootOf(self).name(), !*noDescriptions);
        return ok();
    };
    return cmd;
}

}  // namespace

std::unique_ptr<Command> newCompletionCmd() {
    auto cmd = std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell");
    cmd->args = ArgRule::none();
    // The four subcommands are made only when the children are first asked for, for example by a
    // listing or by a lookup below "completion".
    cmd->deferChildren([](Command& group) {
        group.add(newShellCmd("bash", bashScript));
        group.add(newShellCmd("zsh", zshScript));
        group.add(newShellCmd("fish", fishScript));
        group.add(newShellCmd("powershell", powershellScript));
    });
    return cmd;
}

std::unique_ptr<Command> newCompleteRequestCmd(bool withDescriptions) {
    const std::string name = withDescriptions ? "__complete" : "__completeNoDesc";
    auto cmd = std::make_unique<Command>(name + " [command-line]", "Request shell completion choices");
    cmd->hidden = true;
    // The words belong to the line being completed and may be half typed. Parsed here, "--na"
    // would fail as an unknown flag and "--help" would print this command's own help.
    cmd->disableFlagParsing = true;
    cmd->run = [withDescriptions](Context& ctx, Command& self, const Args& args) -> Status {
        // Names from the service are offered only when it answers quickly.
        ctx.requestTimeout = std::min(ctx.requestTimeout, kServiceBudget);
        std::vector<Candidate> candidates;
        // The command must be a direct child of the root, as execute adds it, because completion
        // starts its walk at the parent.
        int directive = complete(ctx, *self.parent(), args, candidates);
        for (const auto& c : candidates) {
            ctx.out << c.value;
            // No tab is written for an empty description, so such a line is just the value.
            if (withDescriptions && !c.description.empty()) ctx.out << '\t' << c.description;
            ctx.out << '\n';
        }
        // Written even when there are no candidates, since the scripts take the last line off
        // without looking at what it is.
        ctx.out << ':' << directive << '\n';
        return ok();
    };
    return cmd;
}

}  // namespace vk::cli
