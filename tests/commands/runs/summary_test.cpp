/*
 * Exercises the functions that turn run events into one-line summaries and timelines, and those
 * that filter, sort and limit runs and events. The inputs are values built in memory by makeEvent,
 * makeRun and summaryAt; no command is run and no request is sent. The first summary test takes
 * summarizeRunEvent as a whole, and the ones after it take value lookup, data printing, cutting
 * and type names on their own, which helps to narrow down a failure. The filter tests check order
 * as well as membership, and the timeline test ties events, summaries and run status together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/runs/run_summary.h"
#include "json/json_writer.h"

namespace vk::commands {
namespace {

// Null data leaves ev.Data unset instead of storing a JSON null, so an event without data stays
// distinct from one that carries an empty object; the cases below use both.
cliRunEvent makeEvent(std::string type, Json data = nullptr, std::string actor = "") {
    cliRunEvent ev;
    ev.Type = std::move(type);
    ev.Actor = std::move(actor);
    if (!data.is_null()) ev.Data = json::Value(std::move(data));
    return ev;
}

struct SummaryCase {
    const char* name;
    cliRunEvent event;
    std::string want;
};

// A usable message, detail or summary wins over the type's own sentence, and a blank or null one
// is passed over. An unknown type falls back to its data as key=value pairs, and without data to
// its humanised name. Trimming differs by field: message and content lose their outer spaces,
// while error, capability and the actor are shown as they are, hence the two spaces in "Approved
// by  bob".
TEST(RunsSummary, EveryTypeAndFallback) {
    // Long enough to be cut: summaries stop at 120 bytes, so 117 of the 200 remain, followed by
    // three dots.
    const std::string longMessage(200, 'm');
    const std::vector<SummaryCase> cases = {
        // The generic message comes first for every type.
        {"message wins over type", makeEvent("COMPLETED", {{"message", "  custom text "}}), "custom text"},
        {"detail when message blank", makeEvent("FAILED", {{"message", "  "}, {"detail", "d"}}), "d"},
        {"summary last", makeEvent("X", {{"summary", "s"}, {"message", nullptr}}), "s"},
        {"message shortened", makeEvent("TOOL_REQUEST", {{"message", longMessage}}),
         std::string(117, 'm') + "..."},
        {"numeric message", makeEvent("RUN_CREATED", {{"message", 1500000}}), "1.5e+06"},

        {"run created", makeEvent("RUN_CREATED"), "Run created"},
        {"completed", makeEvent("COMPLETED", {{"x", 1}}), "Run completed successfully"},
        {"failed with error kept as is", makeEvent("FAILED", {{"error", "  boom  "}}), "  boom  "},
        {"failed blank error", makeEvent("FAILED", {{"error", "   "}}), "Run failed"},
        {"failed without data", makeEvent("FAILED"), "Run failed"},
        {"resumed", makeEvent("RESUMED"), "Run resumed after external decision"},
        {"approved by approver", makeEvent("APPROVED", {{"approver_id", "erin"}}, "alice"), "Approved by erin"},
        {"approved by actor", makeEvent("APPROVED", nullptr, "alice"), "Approved by alice"},
        {"approved blank approver", makeEvent("APPROVED", {{"approver_id", " "}}, " bob"), "Approved by  bob"},
        {"approval granted", makeEvent("APPROVED"), "Approval granted"},
        {"rejected by approver", makeEvent("REJECTED", {{"approver_id", "erin"}}), "Rejected by erin"},
        {"rejected by actor", makeEvent("REJECTED", nullptr, "sam"), "Rejected by sam"},
        {"approval rejected", makeEvent("REJECTED"), "Approval rejected"},
        {"user message", makeEvent("USER_MESSAGE", {{"content", "  hi there "}}), "hi there"},
        {"user message long", makeEvent("USER_MESSAGE", {{"content", longMessage}}), std::string(117, 'm') + "..."},
        {"user message blank", makeEvent("USER_MESSAGE", {{"content", "\t"}}), "User message received"},
        {"agent message", makeEvent("AGENT_MESSAGE", {{"content", "done"}}), "done"},
        {"agent message empty", makeEvent("AGENT_MESSAGE"), "Agent response emitted"},
        {"invoke requested", makeEvent("INVOKE_REQUESTED"), "Agent invocation requested"},
        {"invoke completed", makeEvent("INVOKE_COMPLETED"), "Agent invocation completed"},
        {"invoke failed", makeEvent("INVOKE_FAILED", {{"error", "timeout"}}), "timeout"},
        {"invoke failed blank", makeEvent("INVOKE_FAILED", {{"error", nullptr}}), "Agent invocation failed"},
        {"tool request full",
         makeEvent("TOOL_REQUEST", {{"tool_id", "weather"}, {"capability", "forecast.read"}, {"tool_method", "GET"},
                                    {"tool_url", "https://w.example/f"}}),
         "Called weather forecast.read GET https://w.example/f"},
        {"tool request no data", makeEvent("TOOL_REQUEST"), "Called tool"},
        {"tool request url only", makeEvent("TOOL_REQUEST", {{"tool_url", "https://u"}}), "Called tool https://u"},
        {"tool request method only", makeEvent("TOOL_CALLED", {{"tool", "db"}, {"tool_method", "POST"}}),
         "Called db POST"},
        {"tool request blank id falls to tool", makeEvent("TOOL_CALLED", {{"tool_id", " "}, {"tool", "db"}}),
         "Called db"},
        {"tool request blank capability is non-empty", makeEvent("TOOL_REQUEST", {{"capability", " "}}),
         "Called tool  "},
        {"tool response with status", makeEvent("TOOL_RESPONSE", {{"tool", "weather"}, {"status_code", 404}}),
         "weather returned HTTP 404"},
        {"tool response big status", makeEvent("TOOL_RESPONSE", {{"tool", "weather"}, {"status_code", 1500000}}),
         "weather returned HTTP 1.5e+06"},
        {"tool response text status", makeEvent("TOOL_RESPONSE", {{"tool_id", "weather"}, {"status_code", "OK"}}),
         "weather returned HTTP OK"},
        {"tool response no status", makeEvent("TOOL_RESPONSE", {{"tool", "weather"}}), "weather returned successfully"},
        {"tool response no tool", makeEvent("TOOL_RESPONSE", {{"status_code", 200}}), "Tool response recorded"},
        {"consent", makeEvent("CONSENT_REQUIRED", {{"tool", "mail"}}), "Consent required for mail"},
        {"consent default", makeEvent("CONSENT_REQUIRED"), "Consent required for delegated tool call"},
        {"approval required with capability",
         makeEvent("APPROVAL_REQUIRED", {{"tool_id", "refunds"}, {"capability", "refunds.issue"}}),
         "Approval required for refunds (refunds.issue)"},
        {"approval required default", makeEvent("APPROVAL_REQUIRED"), "Approval required for governed tool call"},

        // Fallbacks.
        {"unknown with data", makeEvent("TOOL_DENIED", {{"retry", true}, {"reason", "quota"}}),
         "reason=quota, retry=true"},
        {"unknown without data", makeEvent("TOOL_DENIED"), "Tool denied"},
        {"unknown with empty object", makeEvent("TOOL_DENIED", Json::object()), "Tool denied"},
        {"lower-case type is unknown", makeEvent("tool_request", {{"tool", "x"}}), "tool=x"},
        {"lower-case type without data", makeEvent("run_created"), "Run created"},
        {"null values still count as keys", makeEvent("CUSTOM", {{"a", nullptr}}), "a=<nil>"},
        {"empty type", makeEvent(""), "Event"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summarizeRunEvent(c.event), c.want) << c.name;
    }
}

// A top-level null reads as an empty string, just like a missing key, but a null inside a list
// prints as <nil>. Text keeps its spaces. Large and tiny numbers switch to exponent form, so
// 1234567 becomes 1.234567e+06 while 200 stays plain.
TEST(RunsSummary, DataString) {
    const Json data = {{"text", " a "},        {"null", nullptr},          {"int", 200},
                       {"half", 0.5},          {"big", 1234567},           {"tiny", 0.00001},
                       {"bool", false},        {"list", {"a", 1, nullptr}}, {"obj", {{"b", 2}, {"a", "x"}}}};
    // Wrapped in an optional, as an event's Data is, so that the same function can also be given
    // no data at all, as in the last check.
    const std::optional<json::Value> d = json::Value(data);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text", " a "},   {"null", ""},     {"missing", ""},         {"int", "200"},
        {"half", "0.5"},   {"big", "1.234567e+06"}, {"tiny", "1e-05"}, {"bool", "false"},
        {"list", "[a 1 <nil>]"}, {"obj", "map[a:x b:2]"},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(dataString(d, key), want) << key;
    EXPECT_EQ(dataString(std::nullopt, "text"), "");
}

// Missing data and an empty object both give an empty string. Keys come out in byte order, which
// puts "B" before "a". Unlike in dataString, a null value here is printed, as <nil>.
TEST(RunsSummary, StringifyEventData) {
    EXPECT_EQ(stringifyEventData(std::nullopt), "");
    EXPECT_EQ(stringifyEventData(json::Value(Json::object())), "");
    EXPECT_EQ(stringifyEventData(json::Value(Json{{"b", {1, 2}}, {"B", "x"}, {"a", nullptr}, {"c", {{"k", true}}}})),
              "B=x, a=<nil>, b=[1 2], c=map[k:true]");
}

// The text is trimmed first and measured afterwards, so "  hello  " fits easily. A limit of zero
// or less means no cut, only the trim.
TEST(RunsSummary, TruncateRunMessage) {
    struct Case {
        std::string text;
        int max;
        std::string want;
    };
    // Above 3, the dots count towards the limit: "hello world" at 8 keeps 8 - 3 = 5 bytes and adds
    // "...". At 3 or below there is no room for text and dots together, so the text is cut bare:
    // "hello" at 3 gives "hel".
    const std::vector<Case> cases = {
        {"  hello  ", 120, "hello"},   {"hello", 5, "hello"},   {"hello world", 8, "hello..."},
        {"hello", 3, "hel"},           {"hello", 2, "he"},      {"  hello ", 0, "hello"},
        {"hello", -1, "hello"},        {"hello!", 4, "h..."},
        // Bytes, not characters: a cut through "é" keeps only its first byte.
        {"aé" + std::string(10, 'x'), 5, "a\xC3..."},
    };
    for (const auto& c : cases) EXPECT_EQ(truncateRunMessage(c.text, c.max), c.want) << c.text << " " << c.max;
}

TEST(RunsSummary, SplitCharacterStaysValidJSON) {
    // 116 ASCII bytes then a two-byte character: the cut at 117 bytes splits it.
    cliRunEvent ev = makeEvent("X", {{"message", std::string(116, 'a') + "é" + std::string(20, 'b')}});
    // The message has 116 + 2 + 20 = 138 bytes, over the limit of 120, so 117 are kept: all the
    // a's and the first byte of the é.
    const std::string summary = summarizeRunEvent(ev);
    ASSERT_EQ(summary.size(), 120u);
    EXPECT_EQ(summary.substr(116), "\xC3...");

    std::string out;
    json::JsonWriter w(out);
    w.string(summary);
    EXPECT_EQ(out, "\"" + std::string(116, 'a') + "\\ufffd...\"");
}

// Underscores turn into spaces, outer blanks go, and only the first letter stays upper case. A
// name with nothing left after that becomes "Event". Case mapping covers letters beyond ASCII: the
// leading É is kept whole and upper case.
TEST(RunsSummary, HumanizeEventType) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"TOOL_DENIED", "Tool denied"}, {"", "Event"}, {"___", "Event"}, {" _X_ ", "X"},
        {"custom", "Custom"},          {"A", "A"},    {"ÉTAT_X", "État x"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(humanizeEventType(in), want) << in;
}

// The zero flag has to be cleared as well as the seconds set, since the tests below use a default
// Timestamp to mean that no time is known.
format::Timestamp summaryAt(int64_t secs) {
    format::Timestamp t;
    t.zero = false;
    t.unixSeconds = secs;
    return t;
}

// Agent and status stay unset, which the filter test relies on to show that filterRuns does not
// look at those two filters.
cliRun makeRun(std::string id, std::string user, std::string conv, format::Timestamp created, format::Timestamp updated) {
    cliRun r;
    r.ID = std::move(id);
    r.UserID = std::move(user);
    r.ConversationID = std::move(conv);
    r.CreatedAt = created;
    r.UpdatedAt = updated;
    return r;
}

// Keeps the order of the runs, so comparing the result checks sorting as well as selection.
std::vector<std::string> ids(const std::vector<cliRun>& runs) {
    std::vector<std::string> out;
    for (const auto& r : runs) out.push_back(r.ID);
    return out;
}

// Runs are ordered newest first by their last update, or by creation when there was none: "eleven"
// has no update and still lands between "twelve" and "ten". A run with neither time comes last.
// User ids must match exactly, so "Bob" and " bob" are not found under "bob".
TEST(RunsFilter, RunsByUserConversationActivityAndLimit) {
    const std::vector<cliRun> runs = {
        makeRun("ten", "bob", "c1", summaryAt(9 * 3600), summaryAt(10 * 3600)),
        makeRun("twelve", "bob", "c2", summaryAt(9 * 3600), summaryAt(12 * 3600)),
        makeRun("eleven", "bob", "c1", summaryAt(11 * 3600), format::Timestamp{}),
        makeRun("Bob", "Bob", "c1", summaryAt(13 * 3600), format::Timestamp{}),
        makeRun("spaced", " bob", "c1", summaryAt(14 * 3600), format::Timestamp{}),
        makeRun("never", "bob", "c3", format::Timestamp{}, format::Timestamp{}),
    };
    struct Case {
        RunListOptions filters;
        std::vector<std::string> want;
    };
    // A limit of zero or below keeps everything. The cut comes after the sort: with no user and a
    // limit of 3, the runs at 14, 13 and 12 hours remain, although they stand elsewhere in the
    // input.
    const std::vector<Case> cases = {
        {{"", "", "bob", "", 50}, {"twelve", "eleven", "ten", "never"}},
        {{"", "", "bob", "", 2}, {"twelve", "eleven"}},
        {{"", "", "bob", "", 0}, {"twelve", "eleven", "ten", "never"}},
        {{"", "", "bob", "", -1}, {"twelve", "eleven", "ten", "never"}},
        {{"", "", "bob", "c1", 50}, {"eleven", "ten"}},
        {{"ignored", "ignored", "", "", 3}, {"spaced", "Bob", "twelve"}},
        {{"", "", "nobody", "", 50}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(filterRuns(runs, c.filters)), c.want) << c.filters.userID << "/" << c.filters.limit;
    }
}

TEST(RunsFilter, EventsByFoldedTypeSortedKeepingTheLast) {
    std::vector<cliRunEvent> events;
    // Added from highest to lowest, so input order cannot pass for sorted order. Odd numbers are
    // tool requests and even ones agent messages, 75 of each.
    for (int64_t seq = 150; seq >= 1; --seq) {
        cliRunEvent ev = makeEvent(seq % 2 ? "TOOL_REQUEST" : "AGENT_MESSAGE");
        ev.Seq = seq;
        events.push_back(ev);
    }
    auto all = filterRunEvents(events, {"", 100});
    // Must hold before front() and back() are used, which are undefined on an empty vector. The
    // limit drops the lowest numbers, leaving 51 to 150 in ascending order.
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all.front().Seq, 51);
    EXPECT_EQ(all.back().Seq, 150);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.Seq < b.Seq; }));

    auto tools = filterRunEvents(events, {"tool_request", 0});
    ASSERT_EQ(tools.size(), 75u);
    EXPECT_EQ(tools.front().Seq, 1);
    for (const auto& ev : tools) EXPECT_EQ(ev.Type, "TOOL_REQUEST");

    // The type filter runs before the limit: the last three odd numbers are 145, 147 and 149, so
    // the first one kept is 145. Limiting first would leave 149 alone.
    EXPECT_EQ(filterRunEvents(events, {"Tool_Request", 3}).front().Seq, 145);
    EXPECT_EQ(filterRunEvents(events, {"", -5}).size(), 150u);
    // The flag value is not trimmed.
    EXPECT_TRUE(filterRunEvents(events, {" tool_request", 0}).empty());
    // Simple case folding: the Kelvin sign folds to k, long s to s.
    std::vector<cliRunEvent> special = {makeEvent("TASK"), makeEvent("OK")};
    // These filters are longer in bytes than the types they match, as U+017F takes two bytes and
    // U+212A three, so a comparison that begins with byte lengths would fail here.
    EXPECT_EQ(filterRunEvents(special, {"ta\u017Fk", 0}).size(), 1u);
    EXPECT_EQ(filterRunEvents(special, {"o\u212A", 0}).size(), 1u);
}

// Packed events filter, sort and limit exactly as decoded ones, down to the
// order among equal sequence numbers, which the sort leaves to chance.
TEST(RunsFilter, PackedEventsComeOutInTheSameOrder) {
    std::vector<cliRunEvent> events;
    for (int i = 0; i < 300; ++i) {
        cliRunEvent ev = makeEvent(i % 3 ? "TOOL_REQUEST" : "tool_request");
        ev.EventID = "e" + std::to_string(i);
        // 7919 leaves 7 when divided by 23, so the numbers start -5, 2, 9 and pass through all 23
        // values from -5 to 17 before repeating. Each value occurs at least 13 times in 300
        // events, which gives plenty of ties.
        ev.Seq = (i * 7919) % 23 - 5;  // few numbers, many repeats, some negative
        events.push_back(ev);
    }
    PackedRunEvents packed;
    for (const auto& ev : events) packed.add(ev);
    const RunEventsOptions cases[] = {{"", 0}, {"", 100}, {"Tool_Request", 0}, {"tool_request", 17}, {"OTHER", 0}};
    for (const auto& filters : cases) {
        std::vector<std::string> want;
        // The expected order comes from the decoded overload and not from a written list, because
        // ties have no fixed order. A change to how one overload sorts therefore has to keep the
        // other in step.
        for (const auto& ev : filterRunEvents(events, filters)) want.push_back(ev.EventID);
        const PackedRunEvents kept = filterRunEvents(packed, filters);
        std::vector<std::string> got;
        // One event is reused for every unpack, so each call has to overwrite the id left by the
        // call before.
        cliRunEvent ev;
        for (size_t i = 0; i < kept.size(); ++i) {
            kept.unpack(i, ev);
            got.push_back(ev.EventID);
        }
        EXPECT_EQ(got, want) << filters.type << " " << filters.limit;
    }
}

// With no events, the timeline is a single entry made from the run: sequence 0, the status as its
// type, and no actor or data. Its time is the creation time until the run has an update time,
// which then takes precedence.
TEST(RunsTimeline, EventsInReceivedOrderOrTheRunStatus) {
    cliRun run;
    run.Status = "RUNNING";
    run.CreatedAt = summaryAt(100);
    auto idle = buildRunTimeline({}, run);
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0].Seq, 0);
    EXPECT_EQ(idle[0].Type, "RUNNING");
    EXPECT_EQ(idle[0].Summary, "Run is currently RUNNING");
    EXPECT_EQ(idle[0].Timestamp.unixSeconds, 100);
    EXPECT_TRUE(idle[0].Actor.empty());
    EXPECT_FALSE(idle[0].Data.has_value());

    run.UpdatedAt = summaryAt(200);
    EXPECT_EQ(buildRunTimeline({}, run)[0].Timestamp.unixSeconds, 200);

    // The event numbered 2 is passed first and must stay first, since the timeline does not sort.
    // Once there are events, no entry is added for the run's status. Each entry gains a summary,
    // and the event's own data is carried along unchanged.
    cliRunEvent second = makeEvent("APPROVED", {{"approver_id", "erin"}}, "policy");
    second.Seq = 2;
    second.Timestamp = summaryAt(300);
    cliRunEvent first = makeEvent("RUN_CREATED");
    first.Seq = 1;
    auto timeline = buildRunTimeline({second, first}, run);
    ASSERT_EQ(timeline.size(), 2u);
    EXPECT_EQ(timeline[0].Seq, 2);
    EXPECT_EQ(timeline[0].Actor, "policy");
    EXPECT_EQ(timeline[0].Summary, "Approved by erin");
    EXPECT_EQ(timeline[0].Timestamp.unixSeconds, 300);
    EXPECT_EQ(timeline[0].Data, second.Data);
    EXPECT_EQ(timeline[1].Summary, "Run created");
}

}  // namespace
}  // namespace vk::commands
