// What the manual pages say beyond the command tree: the files and the
// environment the program reads, its exit status and the example files.
#include "commands/manual.h"

#include <vector>

#include "core/build_info.h"

namespace vk::commands {
namespace {

// Builds the program-specific parts of the manual pages from fixed wording, the command tree, the
// directory of the example files and the build constants. manualInfo calls the section builders
// and gathers their results in one ManualInfo; only the examples depend on its arguments. Nothing
// here reads the configuration or the environment, so the defaults, limits, modes and paths in the
// strings are copies, to be edited by hand when the code that holds the real values changes.
constexpr const char* kDescription =
    "velkarion is the command-line client of the Velkarion agent platform. It deploys AI agents, "
    "registers the tools and model providers they may use, governs what they may do through policies, "
    "inspects their runs and browses the catalog of ready-made agents.\n"
    "\n"
    "It keeps no state of its own: every command turns its flags, arguments and local files into "
    "HTTP requests to the platform service and prints the answers as aligned text and tables, or, "
    "with -o json, as JSON. The service is found through the configuration: the global flags override "
    "the environment, which overrides the configuration file, which overrides the defaults "
    "(endpoint http://127.0.0.1:8092, namespace default).\n"
    "\n"
    "Errors are printed once on standard error, after \"Error: \".";

// Braces fill the section by position: heading, text before the entries, then pairs of term and
// description. The paths are words to print: "~" is not expanded and no file is opened, so the
// text is the same for every user and machine.
cli::ManualSection filesSection() {
    return {
        "Files",
        "",
        {
            {"~/.velkarion/config.json",
             "The user configuration: the keys endpoint, api_key, namespace and assistant_mode. Written "
             "whole by velkarion config set, in a directory of mode 0700 with the file mode 0600. "
             "A missing file means the defaults."},
            {"./.velkarion/state.json",
             "The assistant's session for the project in the current directory: session id, last "
             "prompt and answer, the ids of the staged actions that wait for a decision. Each directory "
             "has its own; the copilot commands read and write it."},
            {"./.velkarion/memory.md",
             "A readable summary of the same session, rewritten after every chat prompt."},
            {"~/.velkarion/shell_history",
             "The lines typed into the assistant's shell in a terminal, the newest 1,000, mode 0600; "
             "Up and Ctrl+R recall them in later sessions."},
        },
    };
}

// Entries run from the settings that override the configuration file, through display, tracing,
// limits and test variables, to the ones shared with other programs. The body limit is typed out
// here (1073741824 is 1024 * 1024 * 1024), while the notice in Execute prints
// kDefaultMaxBodyBytes, so a new default has to be entered in both places.
cli::ManualSection environmentSection() {
    return {
        "Environment",
        "A variable that is unset or empty changes nothing.",
        {
            {"VELKARION_ENDPOINT", "The platform service's URL; overrides the configuration file."},
            {"VELKARION_API_KEY",
             "The API key sent as a bearer token (and, for workspace keys, in X-Velkarion-API-Key); "
             "overrides the configuration file."},
            {"VELKARION_NAMESPACE", "The workspace namespace; overrides the configuration file."},
            {"VELKARION_ASSISTANT_MODE",
             "external, velkarion or off; only velkarion enables the assistant. Overrides the "
             "configuration file."},
            {"VELKARION_AMBIGUOUS_WIDTH",
             "1 or 2: the terminal cells of an East Asian ambiguous-width character in tables. "
             "Without it the locale decides."},
            {"VELKARION_DEBUG",
             "Request tracing on standard error. api writes one line per request: method, URL, status "
             "and time taken. api-verbose also writes the request headers and the request and answer "
             "bodies. The API key and the bearer token are masked as config get masks them, and a "
             "password in the URL is shown as xxxxx. Other output and the exit status do not change."},
            {"VELKARION_MAX_BODY_BYTES",
             "The largest answer body read, in bytes (default 1073741824, 1 GiB); a larger or endless "
             "answer fails the command instead of filling memory. Files read by name (input files, the "
             "configuration, the project state) have the same limit."},
            {"VELKARION_TEST_PROBE_TIMEOUT_MS",
             "For tests: shortens the limit of copilot doctor's reachability probe (5 seconds), in "
             "milliseconds. It cannot lengthen it."},
            {"VELKARION_TEST_REQUEST_TIMEOUT_MS",
             "For tests: shortens the limit of every API request (30 seconds), in milliseconds. It "
             "cannot lengthen it."},
            {"HOME", "The home directory, which holds .velkarion/config.json."},
            {"LC_ALL, LC_CTYPE, LANG",
             "The first one set decides the width of ambiguous characters: two cells for a Chinese, "
             "Japanese or Korean locale, one otherwise."},
            {"NO_COLOR",
             "Any non-empty value: no colour, whatever else is set. Without it, run statuses, ready or "
             "not, check results and the Error: label are coloured on a terminal."},
            {"CLICOLOR_FORCE",
             "Any value but 0: colour even through a pipe or into a file (JSON output is never "
             "coloured)."},
            {"CLICOLOR", "0: no colour (CLICOLOR_FORCE still turns it on)."},
            {"TERM", "dumb: no colour on the terminal."},
            {"http_proxy, HTTP_PROXY, https_proxy, no_proxy", "Proxies for the requests, as curl reads them."},
            {"CURL_CA_BUNDLE, SSL_CERT_FILE, SSL_CERT_DIR",
             "Trusted roots for https endpoints other than the system's: a PEM bundle (the first of the "
             "two file variables that is set) or a hashed certificate directory. Certificates are always "
             "verified; nothing turns that off."},
        },
    };
}

// True when the words name a command of the tree.
bool hasCommand(const cli::Command& root, const std::vector<std::string>& words) {
    // Goes down one level per word: {"tools", "create"} looks for tools under root, then for
    // create under tools. An empty list stays at root and counts as found. newRootCmd defers the
    // children of its groups, so the second step relies on them having been added by the time
    // findChild looks.
    const cli::Command* cmd = &root;
    // The assignment inside the condition is intended: a word without a match makes cmd null and
    // returns at once, so the next round never calls findChild through a null pointer.
    for (const auto& w : words)
        if (!(cmd = cmd->findChild(w))) return false;
    return true;
}

// Shows an example only when the tree has its command, so a page never advertises a command that
// root lacks. The directory d is joined as it stands and each path adds its own slash: "/opt/ex"
// gives "/opt/ex/tool.json".
cli::ManualSection examplesSection(const cli::Command& root, const std::string& d) {
    struct Example {
        std::vector<std::string> command;
        std::string line;
    };
    // The command words decide whether a line appears; the line is what the reader sees. Nothing
    // compares the two, so a renamed command needs both changed, or its example silently drops
    // out. The deploy line holds a backslash and a newline, which a shell reads as one command;
    // its second row brings its own six spaces because the loop indents only the first.
    const Example examples[] = {
        {{"tools", "create"}, "velkarion tools create --file " + d + "/tool.json"},
        {{"models", "create"}, "velkarion models create --file " + d + "/model-provider.json"},
        {{"policies", "apply"}, "velkarion policies apply -f " + d + "/policy.yaml"},
        {{"identity-providers", "apply"}, "velkarion identity-providers apply -f " + d + "/identity-provider.yaml"},
        {{"approval-connectors", "apply"},
         "velkarion approval-connectors apply -f " + d + "/approval-connector.yaml"},
        {{"action", "validate"}, "velkarion action validate --file " + d + "/action-plan.json"},
        {{"action", "apply"}, "velkarion action apply --file " + d + "/action-plan.json"},
        {{"deploy"}, "velkarion deploy --name example-agent --file " + d + "/agent/agent.py \\\n" +
                         "      --requirements-file " + d + "/agent/requirements.txt --model openai/gpt-4o-mini"},
    };
    // The introduction ends in a blank line, which sets it apart from the commands. It stays even
    // when no example matches.
    std::string text = "Every command that reads a file has a working example in " + d +
                       "; its README.md describes the fields of each.\n\n";
    for (const auto& e : examples)
        if (hasCommand(root, e.command)) text += "  " + e.line + "\n";
    // The leading newline follows the one that ends the last example, which leaves a blank line
    // before the completion note.
    text += "\nShell completion: velkarion completion bash|zsh|fish prints the script; installed with the "
            "program, the shells find it by themselves.";
    // The entry list stays empty because the examples are whole lines, already laid out in the
    // text, not pairs of term and description.
    return {"Examples", text, {}};
}

// Kept apart from the program sections because manualInfo puts it in everyPage. A command that
// gains another exit status needs an entry here.
cli::ManualSection exitStatusSection() {
    return {
        "Exit status",
        "",
        {
            {"0", "The command succeeded, or help was printed."},
            {"1", "The command failed; the reason follows \"Error: \" on standard error."},
        },
    };
}

}  // namespace

cli::ManualInfo manualInfo(const cli::Command& root, const std::string& examplesDir) {
    cli::ManualInfo info;
    // Starting from a std::string makes + join text even where the build constant is a plain C
    // string.
    info.source = std::string("velkarion ") + build::Version;
    // Keeps the first ten characters, so a build time in the form YYYY-MM-DDThh:mm:ssZ becomes
    // YYYY-MM-DD. A shorter value is taken whole, and an empty one does not throw.
    info.date = std::string(build::BuildDate).substr(0, 10);
    info.description = kDescription;
    info.programSections = {filesSection(), environmentSection(), examplesSection(root, examplesDir)};
    info.everyPage = {exitStatusSection()};
    return info;
}

}  // namespace vk::commands
