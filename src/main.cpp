// Program entry: wires the real streams, environment and transport into a
// context, runs one command and exits with its status.
#include <iostream>
#include <string>
#include <vector>

#include "client/http.h"
#include "commands/commands.h"
#include "os/process.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    vk::os::exitIfStartedFromDesktopShell();
    std::vector<std::string> words(argv + 1, argv + argc);
    vk::Context ctx{
        .out = std::cout,
        .err = std::cerr,
        .in = std::cin,
        .getenv = vk::os::processEnv,
        .globals = {},
        .makeTransport = [] { return vk::http::newCurlTransport(); },
        .isInteractiveTerminal = vk::os::isInteractiveTerminal,
    };
    const int status = vk::commands::execute(ctx, words);
    std::cout.flush();
    std::cerr.flush();
    return status;
}
