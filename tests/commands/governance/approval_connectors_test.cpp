// The approval-connectors group driven in-process: the requests each
// invocation sends, what it prints from the answers, the order of its
// checks, and the flags of defaults set counted by whether they were given.
#include <gtest/gtest.h>

#include "commands/governance/approval_connectors.h"
#include "commands/governance/connector_defaults.h"
#include "support/command_cases.h"
#include "support/parsed_options.h"

namespace vk::commands {
namespace {

using testing::CommandCase;
using testing::failing;

// One connector lives at this path plus its id, so "c1" gives
// /api/settings/approval-connectors/c1, and test runs are posted to this path plus "/test". The
// defaults and activity paths further down are spelled out in full, so a change of prefix has to
// be made there too.
const std::string kList = "/api/settings/approval-connectors";
// A configuration file the settings cannot be read from.
const std::string kBrokenConfig = "{";
// Holds the bare message. Cases that fill .err themselves put "Error: " before it and a newline
// after it, while those built with failing() pass it as it is.
const std::string kBrokenConfigError =
    "failed to load config: failed to parse config file: unexpected end of JSON input";

// The headers come as b then a, and created_at has a fraction and an offset, so that the output
// shows what the commands do with them. Headers are printed and replayed as a then b, and
// 03:04:05.75+01:00 is printed as 03:04:05+01:00: the fraction goes, the offset stays.
const std::string kOps =
    R"({"id":"c1","name":"ops","type":"slack","endpoint":"https://hooks.example/ops","enabled":true,)"
    R"("timeout_seconds":30,"slack_security_mode":"signing_secret","headers":{"b":"2","a":"1"},)"
    R"("created_at":"2026-01-02T03:04:05.75+01:00","updated_at":"2026-01-03T00:00:00Z"})";
// The sparse counterpart, with no type, enabled or timeout_seconds. The table shows these as an
// empty cell, "no" and "0s", and get leaves out the security, created, updated and headers lines
// altogether.
const std::string kBare = R"({"id":"c2","name":"bare","endpoint":"http://127.0.0.1:9/h"})";

// The exchanges of a case are the requests it expects, in order, with the answer to each; an empty
// list means the command must stop before sending anything. Ids are trimmed before they enter the
// path, so " c1 " asks for /c1. In json mode list and get print the body with its spacing
// untouched plus a newline, but delete prints its confirmation line in that mode too.
TEST(ApprovalConnectorsCommands, ListGetDelete) {
    // Two cases run delete with a blank id and differ in the configuration alone. With a readable
    // one the id is refused, with a broken one the settings error is reported, so the settings
    // must be read before the id is checked. A null list is treated like an empty one, but an
    // object in place of the array is a parse error. A time with a space where RFC 3339 has a T
    // fails at that space, which is why the message quotes " 03:04:05".
    testing::runCommandCases({
        {.name = "list table in the order received",
         .words = {"approval-connectors", "list"},
         .exchanges = {{{"GET", kList}, {200, "[" + kOps + "," + kBare + "]"}}},
         .out = "  ID | NAME | TYPE  | ENABLED | TIMEOUT |         ENDPOINT           \n"
                "-----+------+-------+---------+---------+----------------------------\n"
                "  c1 | ops  | slack | yes     | 30s     | https://hooks.example/ops  \n"
                "  c2 | bare |       | no      | 0s      | http://127.0.0.1:9/h       \n"},
        {.name = "list of nothing",
         .words = {"approval-connectors", "list"},
         .exchanges = {{{"GET", kList}, {200, "[]"}}},
         .out = "No approval connectors found.\n"},
        {.name = "list of null",
         .words = {"approval-connectors", "list"},
         .exchanges = {{{"GET", kList}, {200, "null"}}},
         .out = "No approval connectors found.\n"},
        {.name = "list in json mode is the body as received",
         .words = {"approval-connectors", "list", "-o", "json"},
         .exchanges = {{{"GET", kList}, {200, "[ {\"id\": 5} ]"}}},
         .out = "[ {\"id\": 5} ]\n"},
        failing("list with a time that is not RFC 3339", {"approval-connectors", "list"},
                {{{"GET", kList}, {200, R"([{"id":"c1","updated_at":"2026-01-02 03:04:05"}])"}}},
                "failed to parse response: parsing time \"2026-01-02 03:04:05\" as "
                "\"2006-01-02T15:04:05Z07:00\": cannot parse \" 03:04:05\" as \"T\""),
        failing("list of the wrong shape", {"approval-connectors", "list"}, {{{"GET", kList}, {200, R"({"id":"c1"})"}}},
                "failed to parse response: json: cannot unmarshal object into Go value of type "
                "[]commands.cliApprovalConnector"),
        {.name = "list with a settings error sends nothing",
         .words = {"approval-connectors", "list"},
         .exchanges = {},
         .status = 1,
         .err = "Error: " + kBrokenConfigError + "\n",
         .config = kBrokenConfig},
        {.name = "get: every line, headers by name",
         .words = {"approval-connectors", "get", " c1 "},
         .exchanges = {{{"GET", kList + "/c1"}, {200, kOps}}},
         .out = "ID:         c1\n"
                "Name:       ops\n"
                "Type:       slack\n"
                "Endpoint:   https://hooks.example/ops\n"
                "Enabled:    yes\n"
                "Timeout:    30s\n"
                "Security:   signing_secret\n"
                "Created:    2026-01-02T03:04:05+01:00\n"
                "Updated:    2026-01-03T00:00:00Z\n"
                "\n"
                "Headers:\n"
                "  a: 1\n"
                "  b: 2\n"},
        {.name = "get of a bare connector prints six lines",
         .words = {"approval-connectors", "get", "c2"},
         .exchanges = {{{"GET", kList + "/c2"}, {200, kBare}}},
         .out = "ID:         c2\nName:       bare\nType:       \nEndpoint:   http://127.0.0.1:9/h\n"
                "Enabled:    no\nTimeout:    0s\n"},
        {.name = "get in json mode",
         .words = {"approval-connectors", "get", "c1", "-o", "json"},
         .exchanges = {{{"GET", kList + "/c1"}, {200, "{\"odd\" : true}"}}},
         .out = "{\"odd\" : true}\n"},
        failing("get of a missing connector", {"approval-connectors", "get", "nope"},
                {{{"GET", kList + "/nope"}, {404, "not found"}}}, "API error (HTTP 404): not found"),
        failing("get with a broken answer", {"approval-connectors", "get", "c1"}, {{{"GET", kList + "/c1"}, {200, "{"}}},
                "failed to parse response: unexpected end of JSON input"),
        failing("get takes one id", {"approval-connectors", "get"}, {}, "accepts 1 arg(s), received 0"),
        {.name = "delete trims the id and confirms in both modes",
         .words = {"approval-connectors", "delete", " c1\t", "-o", "json"},
         .exchanges = {{{"DELETE", kList + "/c1"}, {204, ""}}},
         .out = "Approval connector \"c1\" deleted.\n"},
        failing("delete of blanks sends nothing", {"approval-connectors", "delete", "  "}, {},
                "connector id is required"),
        {.name = "delete of blanks reports the settings first",
         .words = {"approval-connectors", "delete", "  "},
         .exchanges = {},
         .status = 1,
         .err = "Error: " + kBrokenConfigError + "\n",
         .config = kBrokenConfig},
        failing("delete refused by the platform", {"approval-connectors", "delete", "c9"},
                {{{"DELETE", kList + "/c9"}, {404, "missing"}}}, "API error (HTTP 404): missing"),
    });
}

// The connector list the apply cases look targets up in.
const std::string kConnectors =
    R"([{"id":"c1","name":"ops","endpoint":"http://a"},{"id":"c2","name":"dup","endpoint":"http://b"},)"
    R"({"id":"c3","name":"dup","endpoint":"http://c"}])";
// Differs from create.yaml on purpose. The file says name Ops and enabled false, this answer says
// from-answer and true, and the expected text is "Ops" with "enabled: yes": the name is taken from
// the file, the rest from the answer.
const std::string kCreated = R"({"id":"c9","name":"from-answer","type":"webhook","enabled":true})";

// Builds a case for an apply that succeeds. It leaves files empty, so the caller has to fill them
// in before the case runs, or the path given to -f names nothing.
CommandCase applyCase(std::string name, std::string file, std::vector<testing::Exchange> exchanges,
                      std::string out, std::vector<std::string> extra = {}) {
    // $HOME goes in as plain text, not as a path worked out here. The error texts expected further
    // down write their paths in the same form.
    std::vector<std::string> words = {"approval-connectors", "apply", "-f", "$HOME/" + file};
    // Extra words go after the file flag, so plain.json with {"-o", "json"} becomes:
    // approval-connectors apply -f $HOME/plain.json -o json.
    words.insert(words.end(), extra.begin(), extra.end());
    return {.name = std::move(name), .words = std::move(words), .exchanges = std::move(exchanges), .out = std::move(out)};
}

// Pins how a target is chosen from the looked-up list. A known id wins, so c3 with the name dup
// patches c3 although c2 has that name as well. An id that is not listed falls back to the name,
// so zz with ops patches c1. Names are compared with their letter case, so Ops does not match ops
// and is created with a POST to the collection.
TEST(ApprovalConnectorsCommands, ApplyLooksUpThenPatchesOrCreates) {
    // Whether a key is present decides what is sent, not whether its value is empty: update.yaml
    // must send false, 0 and {}, and names.json must send nothing beyond its two keys. The id
    // never goes into a body; it serves to pick the target. The quoted endpoint in create.yaml
    // keeps its outer blanks through YAML parsing, so it shows that apply itself trims.
    const std::map<std::string, std::string> files = {
        {"update.yaml", "id: c1\nenabled: false\ntimeout_seconds: 0\nheaders: {}\n"},
        {"names.json", R"({"name":"ops","endpoint":"http://new"})"},
        {"unknownid.yaml", "id: zz\nname: ops\n"},
        {"iddup.yaml", "id: c3\nname: dup\ntype: teams\n"},
        {"create.yaml", "name: Ops\nendpoint: ' http://127.0.0.1:9/hook '\nenabled: false\n"},
        {"plain.json", R"({"name":"plain","endpoint":"http://p"})"},
    };
    // Bodies have a fixed key order, not the file's: update.yaml lists enabled, timeout_seconds,
    // headers, and the PATCH has headers first. The confirmation names the connector from the file
    // if it can, otherwise from the answer and not from the lookup: the last case prints "renamed"
    // though the list calls c1 ops. ID, type and enabled come from the answer, so a bare
    // {"id":"c1"} prints an empty type and "no".
    std::vector<CommandCase> cases = {
        applyCase("an id addresses its connector; false, 0 and {} are sent", "update.yaml",
                  {{{"GET", kList}, {200, kConnectors}},
                   {{"PATCH", kList + "/c1", "", R"({"headers":{},"enabled":false,"timeout_seconds":0})"},
                    {200, R"({"id":"c1","name":"ops","type":"slack","enabled":false})"}}},
                  "Approval connector \"ops\" updated.\nID: c1, type: slack, enabled: no\n"),
        applyCase("a name addresses its connector; only the given keys are sent", "names.json",
                  {{{"GET", kList}, {200, kConnectors}},
                   {{"PATCH", kList + "/c1", "", R"({"name":"ops","endpoint":"http://new"})"},
                    {200, R"({"id":"c1","name":"ops","enabled":true})"}}},
                  "Approval connector \"ops\" updated.\nID: c1, type: , enabled: yes\n"),
        applyCase("an unknown id with a known name updates that one", "unknownid.yaml",
                  {{{"GET", kList}, {200, kConnectors}},
                   {{"PATCH", kList + "/c1", "", R"({"name":"ops"})"}, {200, R"({"id":"c1"})"}}},
                  "Approval connector \"ops\" updated.\nID: c1, type: , enabled: no\n"),
        applyCase("an id beats a shared name", "iddup.yaml",
                  {{{"GET", kList}, {200, kConnectors}},
                   {{"PATCH", kList + "/c3", "", R"({"name":"dup","type":"teams"})"}, {200, R"({"id":"c3"})"}}},
                  "Approval connector \"dup\" updated.\nID: c3, type: , enabled: no\n"),
        applyCase("another letter case creates; texts are trimmed", "create.yaml",
                  {{{"GET", kList}, {200, R"([{"id":"c1","name":"ops"}])"}},
                   {{"POST", kList, "", R"({"name":"Ops","endpoint":"http://127.0.0.1:9/hook","enabled":false})"},
                    {201, kCreated}}},
                  "Approval connector \"Ops\" created.\nID: c9, type: webhook, enabled: yes\n"),
        applyCase("a create in json mode prints the answer", "plain.json",
                  {{{"GET", kList}, {200, "null"}},
                   {{"POST", kList, "", R"({"name":"plain","endpoint":"http://p"})"}, {201, " {\"id\" : 1} "}}},
                  " {\"id\" : 1} \n", {"-o", "json"}),
        applyCase("the answer's name when the file gives none", "update.yaml",
                  {{{"GET", kList}, {200, kConnectors}},
                   {{"PATCH", kList + "/c1", "", R"({"headers":{},"enabled":false,"timeout_seconds":0})"},
                    {200, R"({"id":"c1","name":"renamed"})"}}},
                  "Approval connector \"renamed\" updated.\nID: c1, type: , enabled: no\n"),
    };
    // The loop needs the reference: with a copy, the files would be set on a temporary and the
    // cases would run without them. Each case gets the whole set, so it can name any of the files.
    for (auto& c : cases) c.files = files;
    testing::runCommandCases(cases);
}

// Most of these cases end before a write, and their exchanges hold at most the lookup. The two
// that list a POST are different: one is refused with a 400, and the other gets a 201 whose body
// cannot be decoded. In that last case the command reports an error although the platform has
// accepted the create.
TEST(ApprovalConnectorsCommands, ApplyStopsBeforeWriting) {
    // Each file is meant to fail for one reason. dup.yaml has an endpoint, so the shared name
    // alone stops it, and noname.json has an id that is not in the list, so it reaches the create
    // path without a name. absent.yaml is left out of this map, because its case needs the read to
    // fail.
    const std::map<std::string, std::string> files = {
        {"dup.yaml", "name: dup\nendpoint: http://x\n"},
        {"noendpoint.yaml", "name: fresh\n"},
        {"noname.json", R"({"id":"zz","endpoint":"http://x"})"},
        {"anon.yaml", "type: webhook\nendpoint: http://x\n"},
        {"empty.yaml", "\n"},
        {"kind.yaml", "name: n\ntimeout_seconds: [1]\n"},
        {"ok.yaml", "name: ok\nendpoint: http://x\n"},
    };
    // Captures files by reference, so it may be called only while this test's map is alive. The
    // error text is passed on without the "Error: " prefix.
    auto stop = [&](std::string name, std::string file, std::vector<testing::Exchange> exchanges, std::string err) {
        CommandCase c = failing(std::move(name), {"approval-connectors", "apply", "-f", "$HOME/" + file},
                                std::move(exchanges), err);
        c.files = files;
        return c;
    };
    // The tail of a JSON array: a comma, one good connector and the closing bracket. It is
    // appended to an entry c0 whose created_at is "today", which shows that one bad time fails the
    // whole lookup even when other entries are well formed.
    const std::string listed = R"(,{"id":"c1","name":"ops"}])";
    // The exchanges show how far each run gets. A blank or missing --file, an unreadable or
    // undecodable file, and a file with neither id nor name stop with no request sent. A shared
    // name or a missing create field needs the list first, so those cases expect one GET. The
    // dropped connection has status 200 with a failed read, and must be reported as a read error,
    // not as an API error.
    std::vector<CommandCase> cases = {
        failing("no file", {"approval-connectors", "apply", "--file", " \t"}, {}, "--file is required"),
        failing("no flag at all", {"approval-connectors", "apply"}, {}, "--file is required"),
        stop("a shared name", "dup.yaml", {{{"GET", kList}, {200, kConnectors}}},
             "multiple approval connectors share the name \"dup\"; use an id in the file instead"),
        stop("a create without endpoint, after the lookup", "noendpoint.yaml", {{{"GET", kList}, {200, kConnectors}}},
             "connector endpoint is required when creating a connector"),
        stop("a create without name", "noname.json", {{{"GET", kList}, {200, kConnectors}}},
             "connector name is required when creating a connector"),
        stop("neither id nor name", "anon.yaml", {}, "connector file must include either id or name"),
        stop("an empty file", "empty.yaml", {}, "failed to decode \"$HOME/empty.yaml\": structured document is empty"),
        stop("a value of the wrong kind", "kind.yaml", {},
             "failed to decode \"$HOME/kind.yaml\": yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into "
             "int64"),
        stop("a missing file", "absent.yaml", {},
             "failed to read file \"$HOME/absent.yaml\": open $HOME/absent.yaml: no such file or directory"),
        stop("the lookup fails", "ok.yaml", {{{"GET", kList}, {500, "boom"}}}, "API error (HTTP 500): boom"),
        stop("the lookup's connection drops", "ok.yaml",
             {{{"GET", kList}, {.status = 200, .transportError = "connection reset", .readFailed = true}}},
             "failed to read response: connection reset"),
        stop("the lookup answers with the wrong shape", "ok.yaml", {{{"GET", kList}, {200, R"({"id":"c1"})"}}},
             "failed to parse response: json: cannot unmarshal object into Go value of type "
             "[]commands.cliApprovalConnector"),
        stop("the lookup answers with a bad time", "ok.yaml",
             {{{"GET", kList}, {200, R"([{"id":"c0","created_at":"today"})" + listed}}},
             "failed to parse response: parsing time \"today\" as \"2006-01-02T15:04:05Z07:00\": "
             "cannot parse \"today\" as \"2006\""),
        stop("a refused write is returned", "ok.yaml",
             {{{"GET", kList}, {200, "[]"}},
              {{"POST", kList, "", R"({"name":"ok","endpoint":"http://x"})"}, {400, "bad endpoint"}}},
             "API error (HTTP 400): bad endpoint"),
        stop("an unreadable answer after the write", "ok.yaml",
             {{{"GET", kList}, {200, "[]"}},
              {{"POST", kList, "", R"({"name":"ok","endpoint":"http://x"})"}, {201, R"({"enabled":"yes"})"}}},
             "failed to parse response: json: cannot unmarshal string into Go struct field "
             "cliApprovalConnector.enabled of type bool"),
    };
    // File errors come before settings errors; settings errors before the lookup.
    CommandCase fileFirst = stop("file errors before settings errors", "anon.yaml", {},
                                 "connector file must include either id or name");
    // Now two things are wrong at once, and the message tells which check ran first. Expecting the
    // file's text proves that the file is decoded and checked before the settings are read. The
    // field has to be set before push_back, which stores a copy.
    fileFirst.config = kBrokenConfig;
    cases.push_back(fileFirst);
    // ok.yaml is a valid file, so the broken configuration is what stops this run. The empty
    // exchange list is the point: no GET may go out before the settings have been read.
    CommandCase settings = stop("settings errors before the lookup", "ok.yaml", {}, kBrokenConfigError);
    settings.config = kBrokenConfig;
    cases.push_back(settings);
    testing::runCommandCases(cases);
}

// The command fetches the connector, posts its configuration to the test path and prints the
// report. The heading takes the connector's name from the first answer, but type, endpoint and
// status from the second: the bare case prints "webhook" and "e", neither of which is in the
// stored connector.
TEST(ApprovalConnectorsCommands, TestReplaysTheStoredConfiguration) {
    // A duration of 0 prints as a blank cell, just like the missing one in the third check, while
    // 12 prints as 12ms. The failed status inside the report is a result to show, not a command
    // error, so the case sets no error text.
    const std::string report =
        R"({"status":"failed","connector_type":"slack","endpoint":"https://hooks.example/ops","checks":[)"
        R"({"id":"config","label":"Configuration valid","status":"passed","message":"ok","duration_ms":0},)"
        R"({"id":"endpoint","label":"Endpoint reachable","status":"failed","message":"refused","duration_ms":12},)"
        R"({"label":"Authentication accepted","status":"skipped"}]})";
    // Holds just the settings that matter for delivery: id, name, enabled and the two times are
    // left out. Unlike apply, which sends a 0 written in the file, the replay drops empty values,
    // so the bare connector is replayed as its endpoint alone.
    const std::string replay =
        R"({"type":"slack","endpoint":"https://hooks.example/ops","headers":{"a":"1","b":"2"},)"
        R"("timeout_seconds":30,"slack_security_mode":"signing_secret"})";
    // The two decoding failures have different texts, which tell the steps apart: "failed to parse
    // connector response" comes from the GET and "failed to parse response" from the POST. After a
    // failed or unreadable GET the list has no second exchange, so no test may be sent. Json mode
    // still makes both requests but prints the second body only.
    testing::runCommandCases({
        {.name = "the report",
         .words = {"approval-connectors", "test", " c1 "},
         .exchanges = {{{"GET", kList + "/c1"}, {200, kOps}}, {{"POST", kList + "/test", "", replay}, {200, report}}},
         .out = "Connector:  ops\n"
                "Type:       slack\n"
                "Endpoint:   https://hooks.example/ops\n"
                "Status:     failed\n"
                "\n"
                "           CHECK          | STATUS  | DURATION | MESSAGE  \n"
                "--------------------------+---------+----------+----------\n"
                "  Configuration valid     | passed  |          | ok       \n"
                "  Endpoint reachable      | failed  | 12ms     | refused  \n"
                "  Authentication accepted | skipped |          |          \n"},
        {.name = "a time-out of 0 is not sent; no check still prints the header",
         .words = {"approval-connectors", "test", "c2"},
         .exchanges = {{{"GET", kList + "/c2"}, {200, kBare}},
                       {{"POST", kList + "/test", "", R"({"endpoint":"http://127.0.0.1:9/h"})"},
                        {200, R"({"status":"passed","connector_type":"webhook","endpoint":"e"})"}}},
         .out = "Connector:  bare\nType:       webhook\nEndpoint:   e\nStatus:     passed\n\n"
                "  CHECK | STATUS | DURATION | MESSAGE  \n"
                "--------+--------+----------+----------\n"},
        {.name = "json mode prints the test answer only",
         .words = {"approval-connectors", "test", "c2", "-o", "json"},
         .exchanges = {{{"GET", kList + "/c2"}, {200, kBare}},
                       {{"POST", kList + "/test", "", R"({"endpoint":"http://127.0.0.1:9/h"})"}, {200, "{ }"}}},
         .out = "{ }\n"},
        failing("a failed lookup sends no test", {"approval-connectors", "test", "c9"},
                {{{"GET", kList + "/c9"}, {404, "missing"}}}, "API error (HTTP 404): missing"),
        failing("an unreadable connector sends no test", {"approval-connectors", "test", "c1"},
                {{{"GET", kList + "/c1"}, {200, R"({"timeout_seconds":"30"})"}}},
                "failed to parse connector response: json: cannot unmarshal string into Go struct field "
                "cliApprovalConnector.timeout_seconds of type int64"),
        failing("an unreadable report", {"approval-connectors", "test", "c2"},
                {{{"GET", kList + "/c2"}, {200, kBare}},
                 {{"POST", kList + "/test", "", R"({"endpoint":"http://127.0.0.1:9/h"})"},
                  {200, R"({"checks":[{"duration_ms":1.5}]})"}}},
                "failed to parse response: json: cannot unmarshal number 1.5 into Go struct field "
                "cliApprovalConnectorTestCheck.checks.duration_ms of type int64"),
    });
}

const std::string kDefaults = "/api/settings/approval-connectors/defaults";
// The answer to get and to most of the successful set cases. Its time-out of 30 differs from the 0
// and the 60 that set sends, so the output shows which of the two is printed.
const std::string kDefaultsAnswer =
    R"({"default_delivery_mode":"first_success","default_fallback_to_ui":true,"default_timeout_seconds":30,)"
    R"("min_timeout_seconds":5,"max_timeout_seconds":300})";
// The last line joins two fields, min_timeout_seconds and max_timeout_seconds: 5 and 300 give
// "5s-300s". After a set, these lines follow the headline and an empty line, and they show the
// platform's answer, not the values just sent.
const std::string kDefaultsLayout =
    "Delivery mode:   first_success\n"
    "Fallback to UI:  yes\n"
    "Timeout:         30s\n"
    "Allowed timeout: 5s-300s\n";

// A PUT body holds the flags that were given and nothing else, so a time-out of 0, a fallback of
// false and an empty mode are all sent as real values. The mode is trimmed first: "  " becomes ""
// and " all " becomes "all".
TEST(ApprovalConnectorsCommands, Defaults) {
    // The set without flags is run twice, the second time with a broken configuration, and gives
    // the same message both times; the flag check must therefore come before the settings are
    // read. This is the reverse of delete, which reads the settings before it checks its id. When
    // the answer to a set cannot be decoded, the PUT has already been sent, so the error does not
    // mean that nothing changed.
    testing::runCommandCases({
        {.name = "get",
         .words = {"approval-connectors", "defaults", "get"},
         .exchanges = {{{"GET", kDefaults}, {200, kDefaultsAnswer}}},
         .out = kDefaultsLayout},
        {.name = "get of an empty answer",
         .words = {"approval-connectors", "defaults", "get"},
         .exchanges = {{{"GET", kDefaults}, {200, "{}"}}},
         .out = "Delivery mode:   \nFallback to UI:  no\nTimeout:         0s\nAllowed timeout: 0s-0s\n"},
        {.name = "get in json mode",
         .words = {"approval-connectors", "defaults", "get", "-o", "json"},
         .exchanges = {{{"GET", kDefaults}, {200, "{\"x\": 1}"}}},
         .out = "{\"x\": 1}\n"},
        failing("get with the wrong shape", {"approval-connectors", "defaults", "get"},
                {{{"GET", kDefaults}, {200, R"({"default_timeout_seconds":"30"})"}}},
                "failed to parse response: json: cannot unmarshal string into Go struct field "
                "cliApprovalConnectorDefaultsResponse.default_timeout_seconds of type int64"),
        {.name = "set a time-out of 0",
         .words = {"approval-connectors", "defaults", "set", "--timeout-seconds=0"},
         .exchanges = {{{"PUT", kDefaults, "", R"({"default_timeout_seconds":0})"}, {200, kDefaultsAnswer}}},
         .out = "Approval connector defaults updated.\n\n" + kDefaultsLayout},
        {.name = "set a blank delivery mode sends it empty",
         .words = {"approval-connectors", "defaults", "set", "--delivery-mode", "  "},
         .exchanges = {{{"PUT", kDefaults, "", R"({"default_delivery_mode":""})"}, {200, kDefaultsAnswer}}},
         .out = "Approval connector defaults updated.\n\n" + kDefaultsLayout},
        {.name = "set fallback off",
         .words = {"approval-connectors", "defaults", "set", "--fallback-to-ui=false", "-o", "json"},
         .exchanges = {{{"PUT", kDefaults, "", R"({"default_fallback_to_ui":false})"}, {200, "{ }"}}},
         .out = "{ }\n"},
        {.name = "set all three, the mode trimmed",
         .words = {"approval-connectors", "defaults", "set", "--fallback-to-ui", "--delivery-mode", " all ",
                   "--timeout-seconds", "60"},
         .exchanges = {{{"PUT", kDefaults, "",
                         R"({"default_delivery_mode":"all","default_fallback_to_ui":true,"default_timeout_seconds":60})"},
                        {200, kDefaultsAnswer}}},
         .out = "Approval connector defaults updated.\n\n" + kDefaultsLayout},
        failing("set without flags sends nothing", {"approval-connectors", "defaults", "set"}, {},
                "set at least one flag: --delivery-mode, --fallback-to-ui, or --timeout-seconds"),
        {.name = "set without flags fails before the settings are read",
         .words = {"approval-connectors", "defaults", "set"},
         .exchanges = {},
         .status = 1,
         .err = "Error: set at least one flag: --delivery-mode, --fallback-to-ui, or --timeout-seconds\n",
         .config = kBrokenConfig},
        failing("set refused", {"approval-connectors", "defaults", "set", "--timeout-seconds", "1"},
                {{{"PUT", kDefaults, "", R"({"default_timeout_seconds":1})"}, {400, "out of range"}}},
                "API error (HTTP 400): out of range"),
        failing("set with an unreadable answer", {"approval-connectors", "defaults", "set", "--timeout-seconds", "9"},
                {{{"PUT", kDefaults, "", R"({"default_timeout_seconds":9})"}, {200, "[]"}}},
                "failed to parse response: json: cannot unmarshal array into Go value of type "
                "commands.cliApprovalConnectorDefaultsResponse"),
        failing("set with a value that is no integer", {"approval-connectors", "defaults", "set", "--timeout-seconds",
                                                         "x"},
                {}, "invalid argument \"x\" for \"--timeout-seconds\" flag: strconv.ParseInt: parsing \"x\": invalid "
                    "syntax"),
    });
}

// Looks at the parsed options themselves, where a flag that was not given is an empty optional and
// a flag given as "", false or 0 is an optional holding that value. Merging the two states would
// make it impossible to set a default to its zero value.
TEST(ApprovalConnectorsCommands, DefaultsSetCountsGivenFlags) {
    auto parse = [](std::vector<std::string> words) {
        // The command's own word has to come first. words is taken by value, so this insert does
        // not touch the caller's list.
        words.insert(words.begin(), "set");
        return testing::parseOptions<ApprovalConnectorDefaultsSetOptions>(
            [](auto runF) { return newApprovalConnectorsDefaultsSetCmd(std::move(runF)); }, words);
    };
    auto none = parse({});
    ASSERT_TRUE(none.opts) << none.result.err;
    // Parsing alone accepts a set without flags; the demand for at least one is made later, when
    // the command runs.
    EXPECT_FALSE(none.opts->deliveryMode || none.opts->fallbackToUI || none.opts->timeoutSeconds);

    auto defaults = parse({"--delivery-mode=", "--fallback-to-ui=false", "--timeout-seconds", "0"});
    ASSERT_TRUE(defaults.opts) << defaults.result.err;
    // Compared with an optional and not with a plain "", to spell out that the flag was seen and
    // its value is empty.
    EXPECT_EQ(defaults.opts->deliveryMode, std::optional<std::string>(""));
    EXPECT_EQ(defaults.opts->fallbackToUI, std::optional<bool>(false));
    EXPECT_EQ(defaults.opts->timeoutSeconds, std::optional<int64_t>(0));

    // With no value after it the boolean flag means true, and the other two fields must stay
    // unset.
    auto bare = parse({"--fallback-to-ui"});
    ASSERT_TRUE(bare.opts) << bare.result.err;
    EXPECT_EQ(bare.opts->fallbackToUI, std::optional<bool>(true));
    EXPECT_FALSE(bare.opts->deliveryMode || bare.opts->timeoutSeconds);

    // Here the command hangs directly under the root, which is why the message says "velkarion
    // set" without the group names in between.
    testing::expectRefused<ApprovalConnectorDefaultsSetOptions>(
        [](auto runF) { return newApprovalConnectorsDefaultsSetCmd(std::move(runF)); }, {"set", "extra"},
        "Error: unknown command \"extra\" for \"velkarion set\"\n");

    // The limit works the other way round from the fields above: it is a plain number with a
    // default, so it is 50 even when the flag is not given. The same 50 turns up as limit=50 in
    // the activity requests.
    auto limit = testing::parseOptions<ApprovalConnectorActivityOptions>(
        [](auto runF) { return newApprovalConnectorsActivityCmd(std::move(runF)); }, {"activity"});
    ASSERT_TRUE(limit.opts) << limit.result.err;
    EXPECT_EQ(limit.opts->limit, 50);
}

// Has the same form as the path of a single connector, with "activity" where the id would be.
const std::string kActivity = "/api/settings/approval-connectors/activity";

// A limit above zero is sent as a query, 50 by default. With 0 or -3 the request has no query at
// all, so the command asks for no particular limit and does not refuse the value.
TEST(ApprovalConnectorsCommands, Activity) {
    // The three events exercise the fallbacks. In the first, request_id r1 wins over action_id a1,
    // and the decision wins over status code 200. In the second, the blank connector name gives
    // way to the id c2, the blank action_id to run-7, and the missing decision to 502. The third
    // has just an action id, a9, and neither decision nor status code, so its result stays empty.
    const std::string events =
        R"([{"id":"e1","timestamp":"2026-01-02T03:04:05.9+02:00","event":"delivered","connector_id":"c1",)"
        R"("connector_name":"ops","request_id":"r1","action_id":"a1","decision":"approved","status_code":200,)"
        R"("message":"ok"},)"
        R"({"event":"failed","connector_id":"c2","connector_name":"  ","action_id":" ","run_id":"run-7",)"
        R"("status_code":502,"timestamp":null},)"
        R"({"event":"queued","connector_id":"c3","action_id":"a9"}])";
    // Times print as in get: 03:04:05.9+02:00 loses its fraction and keeps its offset. A null or
    // missing timestamp leaves the cell blank, but a number such as 1700000000 is a decoding
    // error, since a time must be a string. The 502 stands at the right of its column while the
    // words stand at the left, so the expected blanks there are significant.
    testing::runCommandCases({
        {.name = "the default limit and the fallbacks",
         .words = {"approval-connectors", "activity"},
         .exchanges = {{{"GET", kActivity, "limit=50"}, {200, events}}},
         .out = "          TIMESTAMP         |   EVENT   | CONNECTOR | REQUEST |  RESULT  | MESSAGE  \n"
                "----------------------------+-----------+-----------+---------+----------+----------\n"
                "  2026-01-02T03:04:05+02:00 | delivered | ops       | r1      | approved | ok       \n"
                "                            | failed    | c2        | run-7   |      502 |          \n"
                "                            | queued    | c3        | a9      |          |          \n"},
        {.name = "a limit of 0 sends no query",
         .words = {"approval-connectors", "activity", "--limit", "0"},
         .exchanges = {{{"GET", kActivity}, {200, "[]"}}},
         .out = "No approval connector activity found.\n"},
        {.name = "a negative limit sends no query; json mode",
         .words = {"approval-connectors", "activity", "--limit=-3", "-o", "json"},
         .exchanges = {{{"GET", kActivity}, {200, "[ ]"}}},
         .out = "[ ]\n"},
        {.name = "another limit",
         .words = {"approval-connectors", "activity", "--limit", "7"},
         .exchanges = {{{"GET", kActivity, "limit=7"}, {200, "null"}}},
         .out = "No approval connector activity found.\n"},
        failing("a timestamp that is not RFC 3339", {"approval-connectors", "activity"},
                {{{"GET", kActivity, "limit=50"}, {200, R"([{"timestamp":1700000000}])"}}},
                "failed to parse response: json: cannot unmarshal number into Go struct field "
                "cliApprovalConnectorActivity.timestamp of type time.Time"),
        failing("refused", {"approval-connectors", "activity"}, {{{"GET", kActivity, "limit=50"}, {503, "down"}}},
                "API error (HTTP 503): down"),
    });
}

}  // namespace
}  // namespace vk::commands
