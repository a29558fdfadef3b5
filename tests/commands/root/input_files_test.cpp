// Every command that reads a file named on its command line refuses what is
// not a regular file (a named pipe nobody writes to, a device such as
// /dev/zero, also behind a link) at once, names it, and sends nothing. Each
// run happens in a child process with an alarm, so that a command that
// blocked or read without end fails its case instead of hanging the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/hostile_files.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

namespace fs = std::filesystem;
using testing::TestContext;

struct InputFileCommand {
    std::string name;
    std::vector<std::string> words;  // FILE stands for the hostile file
    std::string prefix;              // the command's words before the reader's message
};

std::vector<std::string> withFile(std::vector<std::string> words, const std::string& file) {
    for (auto& word : words)
        if (word == "FILE") word = file;
    return words;
}

TEST(InputFiles, WhatIsNotARegularFileIsRefusedAtOnceAndNothingIsSent) {
    TestContext t;
    const std::string dir = t.home().string();
    std::ofstream(dir + "/agent.py") << "print(1)\n";
    struct Fixture {
        std::string name, path, reason;
    };
    const std::vector<Fixture> fixtures{
        {"a named pipe", dir + "/pipe.yaml", "not a regular file (named pipe)"},
        {"a link to /dev/zero", dir + "/zero.json", "not a regular file (character device)"},
    };
    ASSERT_TRUE(testing::makePipe(fixtures[0].path));
    fs::create_symlink("/dev/zero", fixtures[1].path);

    const std::vector<InputFileCommand> commands{
        {"policies apply", {"policies", "apply", "-f", "FILE"}, "failed to read file \"FILE\": "},
        {"identity-providers apply", {"identity-providers", "apply", "-f", "FILE"}, "failed to read file \"FILE\": "},
        {"approval-connectors apply", {"approval-connectors", "apply", "-f", "FILE"}, "failed to read file \"FILE\": "},
        {"action validate", {"action", "validate", "--file", "FILE"}, "failed to read \"FILE\": "},
        {"action apply", {"action", "apply", "--file", "FILE"}, "failed to read \"FILE\": "},
        {"analyze", {"analyze", "--file", "FILE"}, "failed to read file \"FILE\": "},
        {"deploy", {"deploy", "--name", "a", "--file", "FILE"}, "failed to read file \"FILE\": "},
        {"deploy's requirements", {"deploy", "--name", "a", "--file", dir + "/agent.py", "--requirements-file", "FILE"},
         "read requirements file: "},
        {"tools create", {"tools", "create", "--file", "FILE"}, "failed to read file \"FILE\": "},
        {"models create", {"models", "create", "--file", "FILE"}, "failed to read file \"FILE\": "},
    };
    for (const auto& fixture : fixtures) {
        for (const auto& command : commands) {
            SCOPED_TRACE(command.name + " with " + fixture.name);
            const auto got = testing::runInChild([&] {
                auto run = t.run(withFile(command.words, fixture.path));
                return std::to_string(run.status) + " " + std::to_string(t.http.received().size()) + " " + run.err;
            });
            EXPECT_TRUE(got.finished) << "the command did not end by itself";
            std::string prefix = command.prefix;
            if (auto at = prefix.find("FILE"); at != std::string::npos) prefix.replace(at, 4, fixture.path);
            EXPECT_EQ(got.text, "1 0 Error: " + prefix + "read " + fixture.path + ": " + fixture.reason + "\n");
        }
    }
}

}  // namespace
}  // namespace vk::commands
