// Tables of in-process command runs: each case runs argv in a fresh test
// context against the requests it expects, and compares status, standard
// output and standard error exactly.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_http.h"

namespace vk::testing {

struct Exchange {
    ExpectedRequest request;
    CannedAnswer answer;
};

struct CommandCase {
    std::string name;
    // "$HOME" in a word, in out or in err stands for the case's home
    // directory.
    std::vector<std::string> words;
    std::vector<Exchange> exchanges;
    int status = 0;
    std::string out = "";
    std::string err = "";
    // Files written under HOME before the run (relative path -> contents).
    std::map<std::string, std::string> files = {};
    // Written to ~/.velkarion/config.json when set.
    std::string config = "";
    // Run with HOME as the working directory, for relative file paths.
    bool inHome = false;
};

// A failed command: status 1, nothing on standard output, one error line.
inline CommandCase failing(std::string name, std::vector<std::string> words, std::vector<Exchange> exchanges,
                           const std::string& message) {
    return {.name = std::move(name),
            .words = std::move(words),
            .exchanges = std::move(exchanges),
            .status = 1,
            .out = "",
            .err = "Error: " + message + "\n"};
}

void runCommandCases(const std::vector<CommandCase>& cases);

}  // namespace vk::testing
