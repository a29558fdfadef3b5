/*
 * Runs commands against a Context put together from the fixture's public fields. context() empties
 * the captured streams and reloads standard input; run() and runCommand() then execute the words
 * and return the status with the captured text. The callbacks written as lambdas hold this and
 * read the fields when they are called, so the context must not outlive its TestContext.
 */
#include "support/test_context.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/commands.h"
#include "format/shown_text.h"
#include "os/process.h"

namespace vk::testing {

TestContext::TestContext() {
    // HOME, or USERPROFILE on Windows.
    env[std::string(os::homeVariable().name)] = home_.string();
    cwd = workDir_.path();
}

// HOME goes with homeDir_, after the check.
TestContext::~TestContext() { http.verify(); }

void TestContext::writeConfig(const std::string& json) {
    std::filesystem::create_directories(home_ / ".velkarion");
    std::ofstream(home_ / ".velkarion" / "config.json") << json;
}

Context TestContext::context() {
    out.str("");
    err.str("");
    // A run that read its input to the end leaves the end-of-file state set, and str() does not
    // reset it: without clear() the next run could read nothing.
    in_.clear();
    in_.str(stdinText);
    return Context{
        .out = out,
        .err = err,
        .in = in_,
        .getenv = [this](const std::string& name) {
            // Looking up with find() adds no entry to env for an unset name. An unset name and one
            // set to an empty value both read as "".
            auto it = env.find(name);
            return it == env.end() ? std::string() : it->second;
        },
        .globals = {},
        .makeTransport = [this] { return http.transport(); },
        .isInteractiveTerminal = [this] { return interactive; },
        .isOutputTerminal = [this] { return outputTerminal || interactive; },
        .isErrorTerminal = [this] { return errorTerminal; },
        .readyOutputForEscapes = [this] { return terminalTakesEscapes; },
        .readyErrorForEscapes = [this] { return terminalTakesEscapes; },
        .errorColumns = [this] { return errorColumns; },
        .openLineEditor = openLineEditor,
        .catchInterrupts = catchInterrupts,
        .timeOfDay = [this] { return timeOfDay; },
        .workingDir = {cwd, cwdFailure},
    };
}

RunResult TestContext::run(const std::vector<std::string>& words) {
    Context ctx = context();
    const int status = commands::Execute(ctx, words);
    return {status, out.str(), err.str()};
}

RunResult TestContext::runCommand(std::unique_ptr<cli::Command> cmd, const std::vector<std::string>& words) {
    Context ctx = context();
    format::setShowsControls(ctx.out, ctx.isOutputTerminal());
    cli::Command root("velkarion", "");
    root.add(std::move(cmd));
    const int status = cli::execute(root, ctx, words);
    return {status, out.str(), err.str()};
}

}  // namespace vk::testing
