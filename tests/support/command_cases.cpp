/*
 * Runs a table of commands one case at a time. Each case gets a fresh TestContext, filled with its
 * files, config and expected exchanges before the command runs. Status and both outputs are then
 * compared with EXPECT checks, so a mismatch does not stop the later cases.
 */
#include "support/command_cases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_context.h"

namespace vk::testing {
namespace {

std::string withHome(std::string text, const std::string& home) {
    static const std::string kMark = "$HOME";
    // The search resumes after the inserted home, so a home that itself contained "$HOME" would
    // not be expanded again without end.
    for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + home.size()))
        text.replace(at, kMark.size(), home);
    return text;
}

}  // namespace

void runCommandCases(const std::vector<CommandCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        const std::string home = t.home().string();
        for (const auto& [relative, contents] : c.files) {
            const auto path = t.home() / relative;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << contents;
        }
        if (!c.config.empty()) t.writeConfig(c.config);
        for (const auto& e : c.exchanges) t.http.expect(e.request, e.answer);
        std::vector<std::string> words;
        for (const auto& w : c.words) words.push_back(withHome(w, home));
        if (c.inHome) t.cwd = home;
        const RunResult got = t.run(words);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out, withHome(c.out, home));
        EXPECT_EQ(got.err, withHome(c.err, home));
    }
}

}  // namespace vk::testing
