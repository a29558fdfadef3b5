// Program entry: runs one command and exits with its status.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/platform.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    vk::commands::exitIfStartedFromDesktopShell();
    std::vector<std::string> words(argv + 1, argv + argc);
    vk::Context ctx = vk::commands::processContext();
    int status = vk::commands::Execute(ctx, words);
    std::cout.flush();
    std::cerr.flush();
    return status;
}
