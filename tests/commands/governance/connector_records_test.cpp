// The pure rules of the approval connectors as tables: which connector a
// file addresses, what a create needs, which keys an update and a test
// send, how connector files are read, and the small formatters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/governance/connector_records.h"
#include "format/timestamp.h"
#include "support/temp_dir.h"

namespace vk::commands {
namespace {

// Builds connector records and file requests in memory, passes them through the rule functions,
// and compares the chosen target, the encoded JSON or the error message. Encoding is the usual way
// to look at a result, because it shows both which keys are present and what they hold. Later
// tests start from JSON answers or from files in a temporary directory, so that decoding and the
// rules are exercised together. The two small builders set only the id and the name; each test
// assigns the other fields it needs.
cliApprovalConnector connector(std::string id, std::string name) {
    cliApprovalConnector c;
    c.ID = std::move(id);
    c.Name = std::move(name);
    return c;
}

// The remaining fields stay unset, which matters because the rules tell an absent value from a
// given false, zero or empty mapping. An empty id or name counts as not given.
cliApprovalConnectorApplyRequest fileOf(std::string id, std::string name) {
    cliApprovalConnectorApplyRequest f;
    f.ID = std::move(id);
    f.Name = std::move(name);
    return f;
}

TEST(ApprovalConnectorRules, TargetResolution) {
    // Two entries share the id "a1" and two share the name "beta". "Alpha" stands before "shadow",
    // so the returned name reveals whether the first entry with that id was taken.
    const std::vector<cliApprovalConnector> list = {connector("a1", "Alpha"), connector("a2", "beta"),
                                                    connector("a3", "beta"), connector("a4", "Gamma"),
                                                    connector("a1", "shadow")};
    struct Case {
        std::string name;
        std::string id;
        std::string fileName;
        std::optional<std::string> targetName;  // nullopt: no target
        // A non-empty text means the row expects a failure. Finding no target is not a failure:
        // such rows leave this empty and have no targetName.
        std::string error = "";
    };
    // The id is tried first and the name only when no entry has that id: "a1" with "Gamma" gives
    // "Alpha", while "zz" with "Gamma" gives "Gamma". A shared name is an error only if the lookup
    // gets as far as names, so "a2" with "beta" succeeds and "zz" with "beta" fails.
    const std::vector<Case> cases = {
        {"the id wins", "a1", "", "Alpha"},
        {"the first connector with the id", "a1", "Gamma", "Alpha"},
        {"an id beats a shared name", "a2", "beta", "beta"},
        {"an unknown id falls back to the name", "zz", "Gamma", "Gamma"},
        {"a name alone", "", "Alpha", "Alpha"},
        {"letter case counts", "", "alpha", std::nullopt},
        {"no connector of that name", "", "delta", std::nullopt},
        {"an unknown id without a name", "zz", "", std::nullopt},
        {"a shared name", "", "beta", std::nullopt,
         "multiple approval connectors share the name \"beta\"; use an id in the file instead"},
        {"a shared name after an unknown id", "zz", "beta", std::nullopt,
         "multiple approval connectors share the name \"beta\"; use an id in the file instead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = resolveApprovalConnectorTarget(list, fileOf(c.id, c.fileName));
        if (!c.error.empty()) {
            // The error may be read only from a failed result, so the test stops here if the call
            // succeeded.
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(got) << got.error().message;
        // Compares presence on both sides before the name is read; going on after a mismatch could
        // dereference a target that is not there.
        ASSERT_EQ(got->has_value(), c.targetName.has_value());
        if (c.targetName) {
            EXPECT_EQ((*got)->Name, *c.targetName);
        }
    }
    // With no connectors at all, even a file giving both an id and a name resolves to a success
    // without a target.
    auto none = resolveApprovalConnectorTarget({}, fileOf("a1", "Alpha"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

// Two presence rules meet in the update body: texts are sent when they are not empty, and the
// optional fields when they are set, whatever their value.
TEST(ApprovalConnectorRules, PatchSendsWhatTheFileGives) {
    struct Case {
        std::string name;
        cliApprovalConnectorApplyRequest file;
        std::string body;
    };
    // The three optional values are set to the values that look like nothing. They must still
    // reach the body, or a file could not disable a connector, zero its timeout or clear its
    // headers.
    cliApprovalConnectorApplyRequest offZeroEmpty = fileOf("a1", "");
    offZeroEmpty.Headers = HeaderMap{};
    offZeroEmpty.Enabled = false;
    offZeroEmpty.TimeoutSeconds = 0;
    cliApprovalConnectorApplyRequest nameEndpoint = fileOf("", "n");
    nameEndpoint.Endpoint = "http://x";
    cliApprovalConnectorApplyRequest everything = fileOf("a1", "n");
    everything.Type = "slack";
    everything.Endpoint = "http://x";
    // Given as "b" then "A" but expected as "A" then "b": the headers are written in sorted key
    // order, with upper case before lower case, and not in the order of the file.
    everything.Headers = HeaderMap{{"b", "2"}, {"A", "1"}};
    everything.Enabled = true;
    everything.TimeoutSeconds = 45;
    everything.SlackSecurityMode = "signing_secret";
    const std::vector<Case> cases = {
        {"false, zero and an empty mapping are sent", offZeroEmpty,
         R"({"headers":{},"enabled":false,"timeout_seconds":0})"},
        {"only the texts given", nameEndpoint, R"({"name":"n","endpoint":"http://x"})"},
        {"an id alone sends an empty update", fileOf("a1", ""), "{}"},
        {"everything, never the id", everything,
         R"({"name":"n","type":"slack","endpoint":"http://x","headers":{"A":"1","b":"2"},"enabled":true,)"
         R"("timeout_seconds":45,"slack_security_mode":"signing_secret"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeApprovalConnectorUpdate(buildApprovalConnectorPatch(c.file)), c.body);
    }
}

// A create differs from an update in two ways: it needs a name and an endpoint, and it leaves an
// empty header mapping out instead of sending it.
TEST(ApprovalConnectorRules, CreateValidationAndBody) {
    struct Case {
        std::string name;
        cliApprovalConnectorApplyRequest file;
        std::string bodyOrError;
    };
    cliApprovalConnectorApplyRequest noEndpoint = fileOf("", "n");
    // Has an id but neither required field. The expected error names the missing name, which shows
    // both that the name is checked before the endpoint and that an id does not replace it.
    cliApprovalConnectorApplyRequest neither = fileOf("zz", "");
    cliApprovalConnectorApplyRequest minimal = fileOf("", "n");
    minimal.Endpoint = "http://x";
    minimal.Headers = HeaderMap{};  // an empty mapping is left out of a create
    // Copied from minimal once that one is complete, so it inherits the name and endpoint. Its
    // empty headers are then replaced, and false and 0 are set to show that they survive in a
    // create as well.
    cliApprovalConnectorApplyRequest disabled = minimal;
    disabled.Enabled = false;
    disabled.TimeoutSeconds = 0;
    disabled.Type = "teams";
    disabled.Headers = HeaderMap{{"Authorization", "Bearer t"}};
    disabled.SlackSecurityMode = "none";
    const std::vector<Case> cases = {
        {"a name is needed first", neither, "connector name is required when creating a connector"},
        {"then an endpoint", noEndpoint, "connector endpoint is required when creating a connector"},
        {"absent options are left out", minimal, R"({"name":"n","endpoint":"http://x"})"},
        {"present false and 0 are written", disabled,
         R"({"name":"n","type":"teams","endpoint":"http://x","headers":{"Authorization":"Bearer t"},)"
         R"("enabled":false,"timeout_seconds":0,"slack_security_mode":"none"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = buildApprovalConnectorCreate(c.file);
        EXPECT_EQ(got ? encodeApprovalConnectorCreate(*got) : got.error().message, c.bodyOrError);
    }
}

// The request is built from a stored connector and carries neither its id, its name nor its
// enabled flag, although all three are set here.
TEST(ApprovalConnectorRules, TestReplaysTheConfigurationOnly) {
    cliApprovalConnector stored = connector("a1", "ops");
    stored.Endpoint = "http://127.0.0.1:9/h";
    stored.Enabled = true;
    // At this point only the endpoint is set among the fields that a test sends, so the unset
    // type, headers, timeout and security mode must be absent from the body.
    EXPECT_EQ(encodeApprovalConnectorTest(buildApprovalConnectorTestRequest(stored)),
              R"({"endpoint":"http://127.0.0.1:9/h"})");
    stored.Type = "slack";
    stored.Headers = {{"X-Token", "t"}};
    stored.TimeoutSeconds = 12;
    stored.SlackSecurityMode = "signing_secret";
    EXPECT_EQ(encodeApprovalConnectorTest(buildApprovalConnectorTestRequest(stored)),
              R"({"type":"slack","endpoint":"http://127.0.0.1:9/h","headers":{"X-Token":"t"},)"
              R"("timeout_seconds":12,"slack_security_mode":"signing_secret"})");
}

// Being set decides whether a default is sent, so 0, an empty text and false each produce a key.
// empty() follows the same rule and is false once the fallback flag is set to false.
TEST(ApprovalConnectorRules, DefaultsUpdateWritesPresentValues) {
    cliApprovalConnectorDefaultsUpdate update;
    EXPECT_TRUE(update.empty());
    EXPECT_EQ(encodeApprovalConnectorDefaultsUpdate(update), "{}");
    update.DefaultTimeoutSecond = 0;
    EXPECT_EQ(encodeApprovalConnectorDefaultsUpdate(update), R"({"default_timeout_seconds":0})");
    // Starts over with nothing set; otherwise the timeout from the previous step would appear in
    // the next body too.
    update = {};
    update.DefaultDeliveryMode = "";
    EXPECT_EQ(encodeApprovalConnectorDefaultsUpdate(update), R"({"default_delivery_mode":""})");
    update = {};
    update.DefaultFallbackToUI = false;
    EXPECT_FALSE(update.empty());
    EXPECT_EQ(encodeApprovalConnectorDefaultsUpdate(update), R"({"default_fallback_to_ui":false})");
    // There is no reset this time: the false set above stays and makes the third key. The encoder
    // fixes the key order, whatever the order of the assignments.
    update.DefaultDeliveryMode = "all";
    update.DefaultTimeoutSecond = 60;
    EXPECT_EQ(encodeApprovalConnectorDefaultsUpdate(update),
              R"({"default_delivery_mode":"all","default_fallback_to_ui":false,"default_timeout_seconds":60})");
}

TEST(ApprovalConnectorRules, ActivityResult) {
    struct Case {
        std::string decision;
        int64_t status;
        std::string result;
    };
    // The decision wins when it is not empty, so "approved" hides the 502. Without one the status
    // code is shown as text, and 0 shows as nothing. The decision is not trimmed: a single space
    // counts as one and is returned as it is.
    const std::vector<Case> cases = {{"approved", 502, "approved"}, {"", 502, "502"}, {"", 0, ""}, {" ", 0, " "}};
    for (const auto& c : cases) {
        cliApprovalConnectorActivity a;
        a.Decision = c.decision;
        a.StatusCode = c.status;
        EXPECT_EQ(approvalConnectorActivityResult(a), c.result);
    }
}

TEST(ApprovalConnectorRecords, AnswersAreReadStrictly) {
    // Keys match regardless of case, so "ID" fills the id, and the unknown "extra" is skipped. A
    // null header value becomes an empty text and a null time stays the zero time, so neither is
    // an error.
    auto c = decodeApprovalConnector(
        R"({"ID":"a1","name":"ops","headers":{"b":"2","a":null},"enabled":true,"timeout_seconds":30,)"
        R"("created_at":"2026-01-02T03:04:05.5+01:00","updated_at":null,"extra":[1]})");
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->ID, "a1");
    EXPECT_EQ(c->Headers, (HeaderMap{{"a", ""}, {"b", "2"}}));
    // Formatting drops the half second but keeps the +01:00 offset instead of converting to UTC.
    EXPECT_EQ(format::formatRFC3339OrEmpty(c->CreatedAt), "2026-01-02T03:04:05+01:00");
    EXPECT_TRUE(c->UpdatedAt.isZero());

    struct Bad {
        std::string body;
        std::string error;
    };
    // A value of the wrong kind is reported with the record's type, the field and the type
    // expected there. When the whole body is of the wrong kind, the message names only the record
    // type. A text that fails as a time gives the parser's own message, without the field.
    const std::vector<Bad> bad = {
        {R"({"created_at":"yesterday"})",
         "parsing time \"yesterday\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"yesterday\" as \"2006\""},
        {R"({"created_at":5})",
         "json: cannot unmarshal number into Go struct field cliApprovalConnector.created_at of type time.Time"},
        {R"({"enabled":"yes"})",
         "json: cannot unmarshal string into Go struct field cliApprovalConnector.enabled of type bool"},
        {R"({"headers":["a"]})",
         "json: cannot unmarshal array into Go struct field cliApprovalConnector.headers of type map[string]string"},
        {"[]", "json: cannot unmarshal array into Go value of type commands.cliApprovalConnector"},
    };
    for (const auto& b : bad) {
        auto got = decodeApprovalConnector(b.body);
        ASSERT_FALSE(got) << b.body;
        EXPECT_EQ(got.error().message, b.error) << b.body;
    }
    // A date without a time of day is rejected as a timestamp. Only the start of the message is
    // compared here.
    auto activity = decodeApprovalConnectorActivityList(R"([{"timestamp":"2026-01-02"}])");
    ASSERT_FALSE(activity);
    EXPECT_TRUE(activity.error().message.starts_with("parsing time ")) << activity.error().message;
    auto checks = decodeApprovalConnectorTestResponse(R"({"checks":{"id":"x"}})");
    ASSERT_FALSE(checks);
    EXPECT_EQ(checks.error().message,
              "json: cannot unmarshal object into Go struct field cliApprovalConnectorTestResponse.checks of type "
              "[]commands.cliApprovalConnectorTestCheck");
}

// Googletest builds a new fixture object for each test, so each gets its own directory. The rows
// within one test share it, which is why their file names differ.
class ConnectorFiles : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& contents) { return dir_.write(name, contents); }

private:
    testing::TempDir dir_{"vk-connector"};
};

// Loads each file and uses the update body as a probe, since it reveals which values the loader
// took as given.
TEST_F(ConnectorFiles, ReadingsOfTheFile) {
    struct Case {
        std::string file;
        std::string contents;
        // The file as an update body (every present value), or the error
        // with %s for the path.
        std::string patchOrError;
        // Held apart from the body because an update never carries the id. Rows that leave it out
        // expect an empty one.
        std::string id = "";
    };
    // Plain texts are trimmed, so ' a1 ' becomes "a1", but header names and values keep their
    // blanks. A YAML null, written as null, ~ or nothing, means not given, while "headers: {}" is
    // kept as an empty mapping. JSON keys match in any case and YAML keys exactly: "Name: wrong"
    // is ignored. Blanks in both id and name are trimmed away, so that file fails like one without
    // either. Of two YAML documents only the first is read.
    const std::vector<Case> cases = {
        {"full.yaml",
         "id: ' a1 '\nname: \"\\tops \"\ntype: ' slack'\nendpoint: ' http://h/x '\nheaders:\n  ' X-A ': ' v '\n"
         "enabled: false\ntimeout_seconds: 0\nslack_security_mode: ' signing_secret '\nextra: [1]\n",
         R"({"name":"ops","type":"slack","endpoint":"http://h/x","headers":{" X-A ":" v "},"enabled":false,)"
         R"("timeout_seconds":0,"slack_security_mode":"signing_secret"})",
         "a1"},
        {"nulls.yaml", "name: n\nheaders:\nenabled: null\ntimeout_seconds: ~\n", R"({"name":"n"})"},
        {"emptymap.yaml", "name: n\nheaders: {}\n", R"({"name":"n","headers":{}})"},
        {"yes.yaml", "name: n\nenabled: yes\n", R"({"name":"n","enabled":true})"},
        {"keys.yaml", "Name: wrong\nname: n\n1: x\ntrue: y\n", R"({"name":"n"})"},
        {"case.json", R"({"NAME":"n","Timeout_Seconds":7,"Enabled":true,"headers":null})",
         R"({"name":"n","enabled":true,"timeout_seconds":7})"},
        {"nothing.json", R"({"type":"webhook","endpoint":"http://x"})", "connector file must include either id or name"},
        {"blank.yaml", "id: '  '\nname: \"\\t\"\n", "connector file must include either id or name"},
        {"empty.yaml", "  \n", "failed to decode \"%s\": structured document is empty"},
        {"list.yaml", "- name: n\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into "
         "commands.cliApprovalConnectorApplyRequest"},
        {"kinds.yaml", "name: [a]\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
        {"bool.json", R"({"name":"n","enabled":"true"})",
         "failed to decode \"%s\": json: cannot unmarshal string into Go struct field "
         "cliApprovalConnectorApplyRequest.enabled of type bool"},
        {"headerkey.yaml", "name: n\nheaders:\n  ? [a]\n  : b\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into string"},
        {"twodocs.yaml", "name: first\n---\nname: second\n", R"({"name":"first"})"},
        {"notyaml.txt", "{ [ nope", "failed to decode \"%s\": unsupported structured document format \".txt\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = write(c.file, c.contents);
        auto got = loadApprovalConnectorApplyRequest(path);
        std::string want = c.patchOrError;
        // The path is known only once the file has been written. The check for npos is needed
        // because rows without %s would otherwise make replace throw.
        if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path);
        if (!got) {
            // An unexpected error is compared with the wanted body as well, so the failure output
            // shows the loader's message.
            EXPECT_EQ(got.error().message, want);
            continue;
        }
        EXPECT_EQ(encodeApprovalConnectorUpdate(buildApprovalConnectorPatch(*got)), want);
        EXPECT_EQ(got->ID, c.id);
    }
}

}  // namespace
}  // namespace vk::commands
