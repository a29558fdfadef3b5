// The pure rules of the deploy assist: when a prompt asks for it, the
// user's answer, and the agent name taken from the prompt or the folder.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "commands/copilot/deploy_assist.h"

namespace vk::commands::copilot {
namespace {

TEST(DeployAssistTrigger, AsksForTheCurrentFolder) {
    struct Case {
        const char* prompt;
        bool want;
    } cases[] = {
        {"Deploy this folder", true},
        {"  DEPLOY THIS REPOSITORY  ", true},
        {"Please redeploy from here", true},  // "deploy" inside a word
        {"deploy the local folder", true},
        {"deploy the current folder please", true},
        {"deploy this repo", true},
        {"deploy this project as billing-bot", true},
        {"can you deploy this codebase", true},
        {"deploy this folder as a draft", true},           // "draft" without a blank after it
        {"deploy draft\td1 from this folder", true},        // a tab is not the blank
        {"deploy agent billing", false},                    // no folder phrase
        {"deploy draft d1 as x from this folder", false},   // names a draft
        {"deploy draft d1 as my-service-agent", false},     // the rewritten prompt
        {"Deploy DRAFT d1 from here", false},
        {"ship this folder", false},                        // no deploy
        {"deploythisfolder", false},                        // the phrase needs its blank
        {"", false},
        {" \t\n ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shouldUseCurrentFolderDeployAssist(c.prompt), c.want) << c.prompt;
}

TEST(DeployAssistConfirmation, ReadsOneAnswerLine) {
    const std::string question =
        "This will upload selected local files to Velkarion as an artifact draft. Proceed? [y/N]: ";
    const std::string nonInteractive =
        "deploy assist needs confirmation in non-interactive mode; rerun with 'velkarion copilot chat --yes \"...\"'";
    const std::string longLine(65535, 'y');  // with its line feed exactly 64 KiB
    struct Case {
        std::string name;
        bool interactive, autoYes;
        std::string input;
        bool want;
        std::string error;  // set: the call fails with it
        std::string out;
        std::string left;  // input not consumed
    } cases[] = {
        {"auto yes asks nothing", false, true, "n\n", true, "", "", "n\n"},
        {"auto yes in the shell too", true, true, "n\n", true, "", "", "n\n"},
        {"not interactive", false, false, "y\n", false, nonInteractive, "", "y\n"},
        {"Y", true, false, "Y\nnext\n", true, "", question, "next\n"},
        {"yes with blanks", true, false, " yes \n", true, "", question, ""},
        {"YES with a carriage return", true, false, "YES\r\n", true, "", question, ""},
        {"last line without a line feed", true, false, "y", true, "", question, ""},
        {"empty line", true, false, "\nmore\n", false, "", question, "more\n"},
        {"no", true, false, "no\n", false, "", question, ""},
        {"yes please", true, false, "yes please\n", false, "", question, ""},
        {"y among blanks and tabs", true, false, "\t y \t\n", true, "", question, ""},
        {"end of input", true, false, "", false, "", question, ""},
        {"longest line", true, false, longLine + "\nz", false, "", question, "z"},
        {"line too long", true, false, longLine + "y\n", false, "bufio.Scanner: token too long", question, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        std::ostringstream out;
        auto got = shouldProceedWithDeployAssist(c.interactive, c.autoYes, in, out);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
        }
        EXPECT_EQ(out.str(), c.out);
        if (c.error.empty() || !c.interactive) {
            std::string rest(std::istreambuf_iterator<char>(in.rdbuf()), {});
            EXPECT_EQ(rest, c.left);
        }
    }
}

TEST(DeployAssistConfirmation, AnOverlongLineLeavesTheInputFailed) {
    std::string input(70000, 'y');
    input += "\ny\n";
    std::istringstream in(input);
    std::ostringstream out;
    ASSERT_FALSE(shouldProceedWithDeployAssist(true, false, in, out));
    EXPECT_TRUE(in.fail());
    // The next question reads as the end of input, as from a reader that gave up.
    auto again = shouldProceedWithDeployAssist(true, false, in, out);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

TEST(DeployAssistAgentName, Sanitizes) {
    const std::string a62(62, 'a'), a63(63, 'a'), a64(64, 'a');
    struct Case {
        std::string text, want;
    } cases[] = {
        {"Billing-Bot", "billing-bot"},
        {"  My Service  ", "my-service"},
        {"billing-bot-", "billing-bot"},
        {"--a--b__c  d--", "a-b-c-d"},
        {"v2.1 API", "v2-1-api"},
        {"Café Bar", "caf-bar"},              // letters outside a-z are other characters
        {"\u212Aelvin", "kelvin"},            // the Kelvin sign lower-cases to k
        {"\xC4\xB0stanbul", "istanbul"},      // so does the capital I with a dot
        {"bad\xff\xfe" "byte", "bad-byte"},   // bytes that are not UTF-8
        {"日本", ""},
        {"---", ""},
        {"", ""},
        {" \t ", ""},
        {a63, a63},
        {a64, a63},                           // cut to 63
        {a62 + "-bcd", a62},                  // the cut leaves a hyphen, which goes
        {"-" + a63 + "x", a63},               // hyphens go before the length is judged
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeAgentName(c.text), c.want) << c.text;
}

TEST(DeployAssistAgentName, InfersFromPromptOrFolder) {
    const std::string a63(63, 'a'), a64(64, 'a');
    struct Case {
        std::string prompt, dir, want;
    } cases[] = {
        {"deploy this folder as Billing-Bot", "/w/x", "billing-bot"},
        {"  deploy this folder AS Loud-Bot  ", "/w/x", "loud-bot"},
        {"deploy this folder as billing-bot-", "/w/x", "billing-bot"},     // the trailing hyphen goes
        {"deploy this folder as\tbot-one now", "/w/x", "bot-one"},         // any white space after "as"
        {"deploy this folder named Cool-Bot", "/w/x", "cool-bot"},
        {"deploy as first-bot named second", "/w/x", "first-bot"},         // "as" before "named"
        {"deploy named second as first-bot", "/w/x", "first-bot"},
        {"deploy this folder as " + a63, "/w/x", a63},                     // the longest name
        {"deploy this folder as \u212Aube-bot", "/w/x", "kube-bot"},       // case-insensitive letters
        // No match: the next rule applies.
        {"deploy this folder as b", "/w/My Service", "my-service-agent"},  // one character
        {"deploy this folder as my_bot", "/w/payments-agent", "payments-agent"},  // runs into an underscore
        {"deploy this folder as b named real-name", "/w/x", "real-name"},
        {"deploy this folder as " + a64, "/w/x", "x-agent"},               // too long to match
        {"deploy as -bot", "/w/x", "x-agent"},                             // must start with a letter or digit
        {"deploy this folder alias bot", "/w/x", "x-agent"},               // "as" inside a word
        {"deploy this folder basically", "/w/x", "x-agent"},
        {"deploy this folder", "/w/agent", "agent-agent"},
        {"deploy this folder", "/w/-agent", "agent-agent"},
        {"deploy this folder", "/w/x-agent", "x-agent"},
        {"deploy this folder", "/w/My Service/", "my-service-agent"},
        {"deploy this folder", "/w/日本", "agent-agent"},
        {"deploy this folder", "/", "agent-agent"},
        {"deploy this folder", "/w/" + a63, a63},                          // "-agent" is cut away again
    };
    for (const auto& c : cases)
        EXPECT_EQ(inferAgentNameFromPromptOrDir(c.prompt, c.dir), c.want) << c.prompt << " in " << c.dir;
}

}  // namespace
}  // namespace vk::commands::copilot
