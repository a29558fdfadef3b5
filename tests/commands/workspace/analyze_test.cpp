// analyze driven in-process: the request body built from the files and the
// sections printed from the answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/workspace/workspace.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::TestContext;

// Runs in a fresh working directory holding the given files (the
// commands' own: the process's directory stays where it is).
class AnalyzeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "src");
        std::ofstream(dir_ / "src/agent.py") << "import os\n";
        std::ofstream(dir_ / "bad.py", std::ios::binary) << "x = '\xff'\n";
    }
    testing::TempDir tmp_{"vk-analyze"};
    std::filesystem::path dir_ = tmp_.path();
};

TEST_F(AnalyzeCommand, SendsTheFileMapAndPrintsTheSections) {
    struct Case {
        std::string name;
        std::string answer;
        std::string out;
        std::vector<std::string> extra = {};
    };
    const std::vector<Case> cases = {
        {"every section",
         R"({"tools":["lookup",{"name":"x"}],"model_usages":[{"role":"chat","variable_name":"gpt-4o","file":"src/agent.py","line":12},)"
         R"({"role":"embedding","file":"a.py","line":"7"},"skipped"],"secrets":[{"file":"a.py","line":3,"description":"key"},)"
         R"("plain text",{"file":"b.py","description":"token"}],"detected_requirements":[],)"
         R"("outbound_destinations":{"a":1},"entry_point":"src/agent.py","other":1})",
         "\nDetected Tools:\n  - lookup\n  - map[name:x]\n"
         "\nModel Usages:\n"
         "    ROLE    | MODEL  |     FILE     | LINE  \n"
         "------------+--------+--------------+-------\n"
         "  chat      | gpt-4o | src/agent.py |   12  \n"
         "  embedding |        | a.py         |    7  \n"
         "\nSecrets Detected:\n  - a.py:3 key\n  - plain text\n  - b.py: token\n"
         "\nDetected Requirements:\n  (none)\n"
         "\nOutbound Destinations:\n  (none)\n"
         "\nEntry Point: src/agent.py\n"},
        {"no known key prints nothing", R"({"other":[1]})", ""},
        {"null sections count as present",
         R"({"tools":null,"model_usages":null,"secrets":null,"entry_point":null})",
         "\nDetected Tools:\n  (none)\n\nModel Usages:\n  (none)\n\nSecrets Detected:\n  (none)\n\nEntry Point: <nil>\n"},
        {"model usages without objects still print the table", R"({"model_usages":[1,"x"]})",
         "\nModel Usages:\n  ROLE | MODEL | FILE | LINE  \n-------+-------+------+-------\n"},
        {"a null answer prints nothing", "null", ""},
        {"json mode prints the body as received", "not { json", "not { json\n", {"-o", "json"}},
        {"positional arguments are ignored", "{}", "", {"ignored.py"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        t.cwd = dir_.string();
        t.http.expect({"POST", "/ingestion/analyze", "",
                       "{\"files\":{\"bad.py\":\"x = '\\ufffd'\\n\",\"src/agent.py\":\"import os\\n\"}}"},
                      {200, c.answer});
        std::vector<std::string> words = {"analyze", "--file", "src/agent.py", "--file", (dir_ / "bad.py").string()};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        auto got = t.run(words);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, c.out);
    }
}

TEST_F(AnalyzeCommand, FailsBeforeSendingOnBadFiles) {
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"analyze", "agent.py"}, "Error: at least one --file is required\n"},
        {{"analyze", "--file", " "}, "Error: file path cannot be empty\n"},
        {{"analyze", "--file", "gone.py"},
         "Error: failed to read file \"gone.py\": open gone.py: no such file or directory\n"},
        {{"analyze", "--file", "src"}, "Error: failed to read file \"src\": read src: is a directory\n"},
        {{"analyze", "--file", "bad.py", "--file", " bad.py "},
         "Error: duplicate source file key \"bad.py\"; rename one file or pass distinct paths\n"},
    };
    for (const auto& c : cases) {
        TestContext t;  // no request expected
        t.cwd = dir_.string();
        auto got = t.run(c.words);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, c.err);
    }
}

// The working directory is read once as the program starts; when that
// failed, analyze says so before it reads a file.
TEST_F(AnalyzeCommand, AnUnreadableWorkingDirectoryFailsBeforeReading) {
    TestContext t;
    t.cwd = "";
    t.cwdFailure = "No such file or directory";
    auto got = t.run({"analyze", "--file", "src/agent.py"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "Error: failed to determine current directory: getwd: No such file or directory\n");
}

TEST_F(AnalyzeCommand, AnswersThatAreNotObjectsFailInTextMode) {
    for (const auto& [answer, err] : std::vector<std::pair<std::string, std::string>>{
             {"[1]", "failed to parse response: json: cannot unmarshal array into Go value of type "
                     "map[string]interface {}"},
             {"", "failed to parse response: unexpected end of JSON input"}}) {
        TestContext t;
        t.cwd = dir_.string();
        t.http.expect({"POST", "/ingestion/analyze", "", R"({"files":{"src/agent.py":"import os\n"}})"},
                      {200, answer});
        auto got = t.run({"analyze", "--file", "src/agent.py"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "Error: " + err + "\n");
    }
}

}  // namespace
}  // namespace vk::commands
