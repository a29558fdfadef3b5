// Parsing argv into a command's options without running the command: the
// command is built with a run function that only keeps what it was given.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/shared/command_binding.h"
#include "support/test_context.h"

namespace vk::testing {

template <class Options>
struct Parsed {
    RunResult result;
    // Set when the command reached its run function.
    std::optional<Options> opts;
    cli::Args args;
};

// make(runF) builds the command; words start with its name.
template <class Options, class Make>
Parsed<Options> parseOptions(Make make, const std::vector<std::string>& words) {
    Parsed<Options> parsed;
    TestContext t;
    commands::RunFunc<Options> capture = [&parsed](Context&, const Options& opts, const cli::Args& args) {
        parsed.opts = opts;
        parsed.args = args;
        return ok();
    };
    parsed.result = t.runCommand(make(std::move(capture)), words);
    return parsed;
}

// The words fail before the run function: status 1 and err as the first
// line of the error output.
template <class Options, class Make>
void expectRefused(Make make, const std::vector<std::string>& words, const std::string& err) {
    auto got = parseOptions<Options>(make, words);
    EXPECT_FALSE(got.opts) << words[0];
    EXPECT_EQ(got.result.status, 1);
    EXPECT_EQ(got.result.err.substr(0, got.result.err.find('\n') + 1), err);
}

}  // namespace vk::testing
