// velkarion-mangen --output DIR --examples DIR: writes the manual pages
// (velkarion.1 and one page per command group) into DIR, from the command
// tree itself. Run by the build, and by the install with the installed
// examples folder; never installed.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "cli/framework.h"
#include "cli/manpage.h"
#include "commands/commands.h"
#include "commands/manual.h"

namespace {

int usage(const std::string& problem) {
    std::cerr << "velkarion-mangen: " << problem << "\nusage: velkarion-mangen --output DIR --examples DIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string output, examples;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--output" && i + 1 < argc) output = argv[++i];
        else if (arg == "--examples" && i + 1 < argc) examples = argv[++i];
        else return usage("unexpected argument " + arg);
    }
    if (output.empty() || examples.empty()) return usage("--output and --examples are required");

    vk::GlobalOptions globals;
    auto root = vk::commands::newRootCmd(globals);
    vk::cli::addBuiltinCommands(*root);
    const auto pages = vk::cli::manualPages(*root, vk::commands::manualInfo(*root, examples));

    std::error_code ec;
    fs::create_directories(output, ec);
    if (ec) {
        std::cerr << "velkarion-mangen: cannot create " << output << ": " << ec.message() << "\n";
        return 1;
    }
    // Pages of groups that no longer exist go.
    std::set<std::string> written;
    for (const auto& page : pages) written.insert(page.fileName);
    for (const auto& entry : fs::directory_iterator(output, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(root->name()) && name.ends_with(".1") && !written.contains(name))
            fs::remove(entry.path(), ec);
    }
    for (const auto& page : pages) {
        const fs::path path = fs::path(output) / page.fileName;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << page.text;
        file.close();
        if (!file) {
            std::cerr << "velkarion-mangen: cannot write " << path.string() << "\n";
            return 1;
        }
    }
    return 0;
}
