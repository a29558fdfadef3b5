// Secrets the user configured never show where the program words a line
// itself: the endpoint's password in config get and the doctor, the API key
// in an error line, whether a server echoes it or it is the endpoint's user
// name. Answers printed as received (JSON mode) are not rewritten.
#include <gtest/gtest.h>

#include "support/command_cases.h"

namespace vk::commands {
namespace {

using testing::CommandCase;
using testing::failing;

const std::string kKey = "vk_ws_0123456789abcdef";
const std::string kMasked = "vk_w**************cdef";

TEST(Secrets, PasswordsAndTheKeyAreShownMasked) {
    const std::string config = R"({"endpoint":"http://u:s3cret@api.test/base","api_key":")" + kKey + R"("})";
    const std::string echoed = R"({"error":"invalid credentials: Bearer )" + kKey + R"("})";
    std::vector<CommandCase> cases{
        {.name = "config get",
         .words = {"config", "get"},
         .out = "Endpoint: http://u:xxxxx@api.test/base\nNamespace: default\nAssistant Mode: external\n"
                "API Key:  " + kMasked + "\n",
         .config = config},
        failing("a key echoed in an error answer", {"tools", "list"}, {{{"GET", "/api/tools"}, {401, echoed}}},
                R"(API error (HTTP 401): {"error":"invalid credentials: Bearer )" + kMasked + R"("})"),
        failing("the key as the endpoint's user name, in a transport failure",
                {"--endpoint", "http://" + kKey + "@api.test", "tools", "list"},
                {{{"GET", "/api/tools"}, {.transportError = "Get \"http://" + kKey + "@api.test/api/tools\": refused"}}},
                "request failed: Get \"http://" + kMasked + "@api.test/api/tools\": refused"),
        {.name = "JSON mode prints the answer as received",
         .words = {"tools", "list", "-o", "json"},
         .exchanges = {{{"GET", "/api/tools"}, {200, R"([{"name":")" + kKey + R"("}])"}}},
         .out = R"([{"name":")" + kKey + "\"}]\n"},
    };
    for (auto& c : cases)
        if (c.config.empty()) c.config = R"({"api_key":")" + kKey + R"("})";
    testing::runCommandCases(cases);
}

}  // namespace
}  // namespace vk::commands
