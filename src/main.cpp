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
        .makeTransport =
            [] { return vk::http::newCurlTransport(vk::http::maxBodyBytesFrom(vk::os::processEnv("VELKARION_MAX_BODY_BYTES"))); },
        .isInteractiveTerminal = vk::os::isInteractiveTerminal,
    };
    // Values may nest 10,000 levels deep; the walks over them need more
    // stack than a main thread is given.
    constexpr size_t kStackBytes = size_t{512} << 20;
    const int status = vk::os::runWithStack(kStackBytes, [&] { return vk::commands::Execute(ctx, words); });
    std::cout.flush();
    std::cerr.flush();
    return status;
}
