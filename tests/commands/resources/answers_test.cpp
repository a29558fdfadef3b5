// The agents, tools, models and starter-kit commands against scripted
// answers: how each answer is rendered in table, detail and JSON form, and
// how answers that cannot be used become errors.
#include <gtest/gtest.h>

#include <fstream>

#include "support/command_cases.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::CommandCase;
using testing::failing;
using testing::runCommandCases;
using testing::TestContext;

// Column widths follow the longest cell or heading, headings are centred with the odd space on the
// right, and a cell that reads as a plain number is set to the right. NAME over echo-tool is 4
// letters in 9 places, so 2 spaces fall before it and 3 after, besides the cell's own margin. The
// topology 3 moves right, while 2500000 turns into 2.5e+06 and stays left.
TEST(ResourceAnswers, ListTablesShowFieldsAsTheyCome) {
    // Each case gives a name, the command words, the scripted exchanges, the exit status and the
    // expected output. An absent member leaves its cell blank, whereas a null status reads <nil>;
    // the MODELS column differs and leaves null blank too. Members without a column, such as
    // extra, are dropped. The literal with the byte 0xff is split before ab, because a hex escape
    // would otherwise take those letters as further digits.
    runCommandCases({
        {"tools of every field type",
         {"tools", "list"},
         {{{"GET", "/api/tools"},
           {200, R"([{"name":"echo-tool","topology":"remote","base_url":"http://e:8080","access_mode":"public","status":"ready"},
             {"name":"db","topology":"local","access_mode":"private","status":null},
             {"name":"n7","topology":3,"base_url":2500000,"access_mode":true,"status":"ready","extra":[1]}])"}}},
         0,
         "    NAME    | TOPOLOGY |   BASE URL    | ACCESS  | STATUS  \n"
         "------------+----------+---------------+---------+---------\n"
         "  echo-tool | remote   | http://e:8080 | public  | ready   \n"
         "  db        | local    |               | private | <nil>   \n"
         "  n7        |        3 | 2.5e+06       | true    | ready   \n"},
        {"empty list",
         {"tools", "list"},
         {{{"GET", "/api/tools"}, {200, "[]"}}},
         0,
         "  NAME | TOPOLOGY | BASE URL | ACCESS | STATUS  \n"
         "-------+----------+----------+--------+---------\n"},
        {"null list",
         {"tools", "list"},
         {{{"GET", "/api/tools"}, {200, "null"}}},
         0,
         "  NAME | TOPOLOGY | BASE URL | ACCESS | STATUS  \n"
         "-------+----------+----------+--------+---------\n"},
        // Bytes that are not UTF-8 show as the replacement character.
        {"bytes that are not UTF-8",
         {"tools", "list"},
         {{{"GET", "/api/tools"}, {200, "[{\"name\":\"\xff" "ab\"}]"}}},
         0,
         "  NAME | TOPOLOGY | BASE URL | ACCESS | STATUS  \n"
         "-------+----------+----------+--------+---------\n"
         "  \xef\xbf\xbd" "ab  |          |          |        |         \n"},
        {"models in every shape",
         {"models", "list"},
         {{{"GET", "/api/model-providers"},
           {200, R"([{"name":"m1","provider":"openai","models":["a","b"],"status":"ready"},
             {"name":"m2","provider":"local","models":"single","status":"ready"},
             {"name":"m3","models":42},
             {"name":"m4","models":null,"status":"ready"}])"}}},
         0,
         "  NAME | PROVIDER | MODELS | STATUS  \n"
         "-------+----------+--------+---------\n"
         "  m1   | openai   | a, b   | ready   \n"
         "  m2   | local    | single | ready   \n"
         "  m3   |          |     42 |         \n"
         "  m4   |          |        | ready   \n"},
        {"agents",
         {"agents", "list"},
         {{{"GET", "/api/agents"},
           {200, R"([{"name":"bot","status":"running","image":"reg/bot:1","namespace":"team-a"},{"name":"x"}])"}}},
         0,
         "  NAME | STATUS  |   IMAGE    \n"
         "-------+---------+------------\n"
         "  bot  | running | reg/bot:1  \n"
         "  x    |         |            \n"},
    });
}

// Values start in one column, set by the longest label of the view: Topology: takes 9 characters,
// so Name: is followed by 5 spaces. For agents Namespace: sets the width. The Tools and LLM lines
// are left out when the answer lacks the member, while lines such as Topology and Endpoint stay
// with nothing after the label. A null auth or llm_config counts as present and prints <nil>.
TEST(ResourceAnswers, DetailViews) {
    // Objects print as map[...] with sorted keys and lists as [...] with spaces between the
    // elements, so type, scopes, ttl comes out as scopes, ttl, type. Numbers take a floating-point
    // form: 3600 stays as it is, 1000000 becomes 1e+06, and -0.0 keeps its sign next to a plain 0.
    runCommandCases({
        {"tool with auth",
         {"tools", "get", "echo-tool"},
         {{{"GET", "/api/tools/echo-tool"},
           {200, R"({"name":"echo-tool","topology":"remote","base_url":"http://e","access_mode":"public","status":"ready",
             "auth":{"type":"bearer","scopes":["a","b"],"ttl":3600}})"}}},
         0,
         "Name:     echo-tool\nTopology: remote\nBase URL: http://e\nAccess:   public\nStatus:   ready\n"
         "Auth:     map[scopes:[a b] ttl:3600 type:bearer]\n"},
        {"tool with null auth and status",
         {"tools", "get", "t"},
         {{{"GET", "/api/tools/t"}, {200, R"({"name":"t","auth":null,"status":null})"}}},
         0,
         "Name:     t\nTopology: \nBase URL: \nAccess:   \nStatus:   <nil>\nAuth:     <nil>\n"},
        {"model provider with a number of models",
         {"models", "get", "m"},
         {{{"GET", "/api/model-providers/m"}, {200, R"({"name":"m","provider":"local","models":1000000,"status":"ready"})"}}},
         0,
         "Name:     m\nProvider: local\nModels:   1e+06\nStatus:   ready\nEndpoint: \n"},
        {"negative zeros keep their sign",
         {"tools", "get", "t"},
         {{{"GET", "/api/tools/t"}, {200, R"({"name":"t","status":-0,"auth":{"ttl":-0,"n":[-0.0,0]}})"}}},
         0,
         "Name:     t\nTopology: \nBase URL: \nAccess:   \nStatus:   -0\nAuth:     map[n:[-0 0] ttl:-0]\n"},
        {"agent with tools and LLM",
         {"agents", "get", "team-a", "bot"},
         {{{"GET", "/api/agents/team-a/bot"},
           {200, R"({"name":"bot","namespace":"team-a","status":"running","image":"reg/bot:1",
             "required_tools":["echo-tool"],"llm_config":{"provider":"playground-llm","temperature":0.5}})"}}},
         0,
         "Name:      bot\nNamespace: team-a\nStatus:    running\nImage:     reg/bot:1\n"
         "Tools:     [echo-tool]\nLLM:       map[provider:playground-llm temperature:0.5]\n"},
        {"agent without tools",
         {"agents", "get", "team-a", "bot"},
         {{{"GET", "/api/agents/team-a/bot"}, {200, R"({"name":"bot","llm_config":null})"}}},
         0,
         "Name:      bot\nNamespace: \nStatus:    \nImage:     \nLLM:       <nil>\n"},
    });
}

// Names are percent-escaped in the request path, so echo tool is requested as echo%20tool, but the
// message shows them unescaped. Tool and model names are printed in quotes with inner quotes
// escaped, while an agent is printed bare as namespace/name. The scripted 204 has an empty body,
// so the sentence has to come from the arguments.
TEST(ResourceAnswers, DeletesNameWhatWasDeleted) {
    runCommandCases({
        {"agent", {"agents", "delete", "team-a", "bot"}, {{{"DELETE", "/api/agents/team-a/bot"}, {204, ""}}}, 0,
         "Agent team-a/bot deleted.\n"},
        {"tool with a space", {"tools", "delete", "echo tool"}, {{{"DELETE", "/api/tools/echo%20tool"}, {204, ""}}}, 0,
         "Tool \"echo tool\" deleted.\n"},
        {"model provider with a quote", {"models", "delete", "m\"1"},
         {{{"DELETE", "/api/model-providers/m%221"}, {204, ""}}}, 0, "Model provider \"m\\\"1\" deleted.\n"},
    });
}

// The command succeeds on a 201 even when the body is of no use to it: text, a list or an empty
// body give the fixed sentence alone. Members of an object add lines below it, formatted as in the
// detail views, so null prints <nil> and the message object prints with its keys sorted.
TEST(ResourceAnswers, StarterKitAnswerShapes) {
    // Shared by the cases below, which differ in the answer and not in the request.
    const testing::ExpectedRequest seed{"POST", "/api/starter-kit"};
    runCommandCases({
        {"not JSON", {"starter-kit"}, {{seed, {201, "seeded"}}}, 0, "Starter kit seeded successfully.\n"},
        {"a list", {"starter-kit"}, {{seed, {201, R"(["echo-tool"])"}}}, 0, "Starter kit seeded successfully.\n"},
        {"empty", {"starter-kit"}, {{seed, {201, ""}}}, 0, "Starter kit seeded successfully.\n"},
        {"values of other types",
         {"starter-kit"},
         {{seed, {201, R"({"message":{"b":2,"a":1},"tools_created":null})"}}},
         0,
         "Starter kit seeded successfully.\nTools created:           <nil>\nMessage: map[a:1 b:2]\n"},
    });
}

// Exactly "json" selects JSON, where answers are printed as received plus a
// line break; any other output value is the table.
TEST(ResourceAnswers, JsonModePrintsAnswersUnchanged) {
    // Builds a JSON-mode case whose expected output is derived from the body, so the two cannot
    // drift apart. The body is used twice and is therefore copied, whereas the other arguments are
    // moved. t.json is supplied in each case, though it is the create command that names it.
    auto echoed = [](std::string name, std::vector<std::string> words, testing::ExpectedRequest request,
                     std::string body) {
        // Designated initializers have to follow the order in which CommandCase declares its
        // members. Members not named here, such as the exit status, keep their defaults.
        return CommandCase{.name = std::move(name),
                           .words = std::move(words),
                           .exchanges = {{std::move(request), {200, body}}},
                           .out = body + "\n",
                           .files = {{"t.json", R"({"name":"t"})"}}};
    };
    // Several bodies here would be refused in table mode: plain text, an object where a list is
    // expected, a list where a record is expected, and an empty answer. They pass because the
    // output does not depend on decoding them, and the 0xff byte is likewise left unrepaired. The
    // line break is added even when the body already ends with one, so the create answer ends in
    // three.
    runCommandCases({
        echoed("tools list", {"tools", "list", "-o", "json"}, {"GET", "/api/tools"},
               "[ {\"name\" : \"a\"},\n  {\"name\":\"b\"} ]\n"),
        echoed("flag before the command", {"-o", "json", "models", "list"}, {"GET", "/api/model-providers"},
               "not json at all"),
        echoed("long flag", {"agents", "list", "--output", "json"}, {"GET", "/api/agents"}, R"({"items":[]})"),
        echoed("agents get", {"agents", "get", "a", "b", "-o", "json"}, {"GET", "/api/agents/a/b"}, "[1, 2]"),
        echoed("bytes that are not UTF-8", {"tools", "get", "t", "-o", "json"}, {"GET", "/api/tools/t"},
               "{\"name\":\"caf\xff\"}"),
        echoed("empty answer", {"models", "get", "m", "-o", "json"}, {"GET", "/api/model-providers/m"}, ""),
        echoed("create", {"tools", "create", "--file", "$HOME/t.json", "-o", "json"},
               {"POST", "/api/tools", "", R"({"name":"t"})"}, "{ \"name\": \"t\" }\n\n"),
        echoed("starter kit", {"starter-kit", "-o", "json"}, {"POST", "/api/starter-kit"}, "{\"message\" :\"ok\"}"),
    });

    // The namespace is in the answer but has no column, so its presence tells the raw body from
    // the table.
    const std::string body = R"([{"name":"a1","namespace":"default","status":"ready","image":"img:1"}])";
    // The table form of body. No cell is longer than its heading, so the headings alone set the
    // widths.
    const std::string table =
        "  NAME | STATUS | IMAGE  \n"
        "-------+--------+--------\n"
        "  a1   | ready  | img:1  \n";
    // The table for an agent with nothing but a name: the two absent members leave blank cells.
    const std::string bot =
        "  NAME | STATUS | IMAGE  \n"
        "-------+--------+--------\n"
        "  bot  |        |        \n";
    // One request serves all six cases, so the spelling of the flag and the answer are what vary.
    const testing::ExpectedRequest list{"GET", "/api/agents"};
    // The comparison with json is case-sensitive, and JSON or Json is not refused: the command
    // exits with 0 and prints the table. The flag is accepted before or after the command words,
    // with its value as a separate word or joined by an equals sign.
    runCommandCases({
        {"default", {"agents", "list"}, {{list, {200, body}}}, 0, table},
        {"upper case", {"--output", "JSON", "agents", "list"}, {{list, {200, body}}}, 0, table},
        {"mixed case", {"agents", "list", "-o", "Json"}, {{list, {200, body}}}, 0, table},
        {"upper case, another answer", {"--output", "JSON", "agents", "list"}, {{list, {200, R"([{"name":"bot"}])"}}}, 0,
         bot},
        {"short flag first", {"-o", "json", "agents", "list"}, {{list, {200, body}}}, 0, body + "\n"},
        {"long flag with =", {"agents", "list", "--output=json"}, {{list, {200, body}}}, 0, body + "\n"},
    });
}

// Two kinds of failure meet here. A 200 whose body does not parse, or parses to the wrong kind of
// value, is reported as a parse failure. An error status gives the code followed by the body as
// received; when the body is empty the standard reason phrase stands in, as Service Unavailable
// does for 503.
TEST(ResourceAnswers, BadAnswers) {
    // The line breaks, including the last one, belong to the expected message, since the page is
    // passed on untrimmed.
    const std::string html = "<html>\n<body>Internal Server Error</body>\n</html>\n";
    // The expected messages leave out the leading "Error: " that full cases spell out. In "not
    // json" the letter n starts the literal null, so the o after it is reported where u was
    // expected. A wrong top-level value names the list type, while a wrong element names the map
    // type. An empty body is an error, although the text null passes as an empty list.
    runCommandCases({
        failing("not JSON", {"tools", "list"}, {{{"GET", "/api/tools"}, {200, "not json"}}},
                "failed to parse response: invalid character 'o' in literal null (expecting 'u')"),
        failing("object for a list", {"tools", "list"}, {{{"GET", "/api/tools"}, {200, R"({"items":[]})"}}},
                "failed to parse response: json: cannot unmarshal object into Go value of type "
                "[]map[string]interface {}"),
        failing("string element", {"models", "list"},
                {{{"GET", "/api/model-providers"}, {200, R"([{"name":"a"},"b"])"}}},
                "failed to parse response: json: cannot unmarshal string into Go value of type "
                "map[string]interface {}"),
        failing("empty list answer", {"agents", "list"}, {{{"GET", "/api/agents"}, {200, ""}}},
                "failed to parse response: unexpected end of JSON input"),
        failing("list for a record", {"tools", "get", "t"}, {{{"GET", "/api/tools/t"}, {200, R"([{"name":"t"}])"}}},
                "failed to parse response: json: cannot unmarshal array into Go value of type "
                "map[string]interface {}"),
        failing("cut short", {"agents", "get", "a", "b"}, {{{"GET", "/api/agents/a/b"}, {200, "{\"name\":"}}},
                "failed to parse response: unexpected end of JSON input"),
        failing("server error page", {"agents", "list"}, {{{"GET", "/api/agents"}, {500, html}}},
                "API error (HTTP 500): " + html),
        failing("not found", {"tools", "get", "x"},
                {{{"GET", "/api/tools/x"}, {404, R"({"error":"tool \"x\" not found"})"}}},
                R"(API error (HTTP 404): {"error":"tool \"x\" not found"})"),
        failing("unavailable without a body", {"starter-kit"}, {{{"POST", "/api/starter-kit"}, {503, ""}}},
                "API error (HTTP 503): Service Unavailable"),
        failing("forbidden delete", {"models", "delete", "m"},
                {{{"DELETE", "/api/model-providers/m"}, {403, "forbidden"}}}, "API error (HTTP 403): forbidden"),
    });
}

TEST(ResourceAnswers, DefinitionFiles) {
    // The failing cases script no exchange, as the command stops before it has anything to send.
    // The path appears twice in the missing-file message, in quotes as it was given and again
    // after open.
    runCommandCases({
        // A list is posted as it is, re-encoded.
        {.name = "a list",
         .words = {"tools", "create", "--file", "$HOME/list.json"},
         .exchanges = {{{"POST", "/api/tools", "", R"([{"a":"\u003c\u0026\u003e","b":1},2.5])"}, {201, "{}"}}},
         .out = "Tool created successfully.\n",
         .files = {{"list.json", " [ {\"b\":1, \"a\":\"<&>\"}, 2.50 ]"}}},
        failing("missing file", {"tools", "create", "--file", "$HOME/missing.json"}, {},
                "failed to read file \"$HOME/missing.json\": open $HOME/missing.json: no such file or directory"),
        failing("no file flag", {"tools", "create"}, {}, "required flag(s) \"file\" not set"),
    });
}

// A definition of null posts nothing at all: no body and no content type.
TEST(ResourceAnswers, NullDefinitionPostsNoBody) {
    // The context is used directly because the test has to look at the headers that were sent.
    TestContext t;
    const auto file = (t.home() / "null.json").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(file) << "null\n";
    // The expectation has to be in place before run, since the request is answered during that
    // call.
    t.http.expect({"POST", "/api/model-providers"}, {201, "{}"});
    auto got = t.run({"models", "create", "--file", file});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "Model provider created successfully.\n");
    EXPECT_EQ(got.err, "");
    // Stops the test if nothing was sent, because the next line indexes the first request.
    ASSERT_EQ(t.http.received().size(), 1u);
    // Absence can only be shown by going through the whole header list; a header found under this
    // name prints its value.
    for (const auto& [name, value] : t.http.received()[0].headers) EXPECT_NE(name, "Content-Type") << value;
}

// Argument checks come before any request, hence the empty exchange lists. The agents get command
// wants a namespace and a name, tools delete a single name. An extra word after list is not
// counted but reported as an unknown command, together with the full command path.
TEST(ResourceAnswers, ArgumentRules) {
    runCommandCases({
        failing("too few", {"agents", "get", "onlyone"}, {}, "accepts 2 arg(s), received 1"),
        failing("none", {"tools", "delete"}, {}, "accepts 1 arg(s), received 0"),
        failing("extra", {"models", "list", "extra"}, {}, "unknown command \"extra\" for \"velkarion models list\""),
    });
}

}  // namespace
}  // namespace vk::commands
