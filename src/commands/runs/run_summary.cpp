/*
 * Narrows and orders runs and events, and words each event as a line of text. Filtering drops what
 * does not match, then sorts, then applies the limit, so the limit counts only matching items in
 * their final order. A summary is looked for in steps: a text carried in the event's data, then a
 * sentence for a known type, then the data's keys and values, and last the type's own name. The
 * timeline uses these summaries for its entries.
 */
#include "commands/runs/run_summary.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "format/go_format.h"
#include "text/text.h"

namespace vk::commands {

namespace {

constexpr int kSummaryMax = 120;

// The instant a run was last active; the zero time sorts before every other.
std::pair<int64_t, int32_t> activityKey(const cliRun& run) {
    // A run that was never updated is ranked by its creation time.
    const format::Timestamp& t = run.UpdatedAt.isZero() ? run.CreatedAt : run.UpdatedAt;
    // The smallest key puts a run with neither time last in the newest-first list.
    if (t.isZero()) return {INT64_MIN, 0};
    return {t.unixSeconds, t.nanos};
}

bool isBlank(std::string_view text) { return text::trimSpace(text).empty(); }

// Ascending by Seq. Not stable: the order among equal numbers is the one
// std::sort gives, the same for events and for their packed entries.
template <class T>
void sortBySeq(std::vector<T>& items) {
    std::sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.Seq < b.Seq; });
}

template <class T>
void keepLast(std::vector<T>& items, int64_t limit) {
    // The positive check comes first, so the cast cannot turn a negative limit into a huge one.
    // With 5 items and a limit of 2 the first 3 are erased; a limit of 5 or more leaves the list
    // alone.
    if (limit > 0 && static_cast<uint64_t>(limit) < items.size()) {
        items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
    }
}

std::string approvalSummary(const cliRunEvent& event, std::string_view verb, std::string_view fallback) {
    const std::string approver = dataString(event.Data, "approver_id");
    // The approver named in the data wins over the event's actor. With neither, the fallback
    // stands alone, without "by".
    const std::string who = text::firstNonBlank({approver, event.Actor});
    if (who.empty()) return std::string(fallback);
    return std::string(verb) + " by " + who;
}

std::string messageSummary(const cliRunEvent& event, std::string_view fallback) {
    const std::string content = dataString(event.Data, "content");
    if (isBlank(content)) return std::string(fallback);
    return truncateRunMessage(content, kSummaryMax);
}

std::string errorSummary(const cliRunEvent& event, std::string_view fallback) {
    const std::string error = dataString(event.Data, "error");
    // Unlike a message, the error text is returned at full length.
    return isBlank(error) ? std::string(fallback) : error;
}

std::string toolName(const cliRunEvent& event) {
    const std::string id = dataString(event.Data, "tool_id");
    const std::string tool = dataString(event.Data, "tool");
    // tool_id is preferred and tool is used only when it is blank. Callers take an empty result to
    // mean that no tool was named, and put in their own wording.
    return text::firstNonBlank({id, tool});
}

std::string toolResponseSummary(const cliRunEvent& event) {
    const std::string tool = toolName(event);
    if (tool.empty()) return "Tool response recorded";
    const std::string status = dataString(event.Data, "status_code");
    // dataString gives the code as text whether it came as a number or a string, so a status_code
    // of "502" for the tool "search" reads "search returned HTTP 502".
    if (!status.empty()) return tool + " returned HTTP " + status;
    return tool + " returned successfully";
}

std::string approvalRequiredSummary(const cliRunEvent& event) {
    std::string target = toolName(event);
    if (target.empty()) target = "governed tool call";
    const std::string capability = dataString(event.Data, "capability");
    if (!capability.empty()) return "Approval required for " + target + " (" + capability + ")";
    return "Approval required for " + target;
}

std::string consentRequiredSummary(const cliRunEvent& event) {
    std::string target = toolName(event);
    if (target.empty()) target = "delegated tool call";
    return "Consent required for " + target;
}

// The row of the known-types table, or nullopt for a type it does not list.
std::optional<std::string> knownTypeSummary(const cliRunEvent& event) {
    // Types are compared exactly here, though filterRunEvents ignores case. A type in another case
    // falls through to nullopt and gets the general wording of summarizeRunEvent.
    const std::string_view type = event.Type;
    if (type == "RUN_CREATED") return "Run created";
    if (type == "COMPLETED") return "Run completed successfully";
    if (type == "FAILED") return errorSummary(event, "Run failed");
    if (type == "RESUMED") return "Run resumed after external decision";
    if (type == "APPROVED") return approvalSummary(event, "Approved", "Approval granted");
    if (type == "REJECTED") return approvalSummary(event, "Rejected", "Approval rejected");
    if (type == "USER_MESSAGE") return messageSummary(event, "User message received");
    if (type == "AGENT_MESSAGE") return messageSummary(event, "Agent response emitted");
    if (type == "INVOKE_REQUESTED") return "Agent invocation requested";
    if (type == "INVOKE_COMPLETED") return "Agent invocation completed";
    if (type == "INVOKE_FAILED") return errorSummary(event, "Agent invocation failed");
    if (type == "TOOL_REQUEST" || type == "TOOL_CALLED") return summarizeToolRequestEvent(event);
    if (type == "TOOL_RESPONSE") return toolResponseSummary(event);
    if (type == "CONSENT_REQUIRED") return consentRequiredSummary(event);
    if (type == "APPROVAL_REQUIRED") return approvalRequiredSummary(event);
    return std::nullopt;
}

}  // namespace

std::vector<cliRun> filterRuns(std::vector<cliRun> runs, const RunListOptions& filters) {
    // An empty filter matches every run. When both are given, a run has to match both to stay.
    std::erase_if(runs, [&](const cliRun& run) {
        return (!filters.userID.empty() && run.UserID != filters.userID) ||
               (!filters.conversationID.empty() && run.ConversationID != filters.conversationID);
    });
    // The operands are swapped to sort in descending order. Runs with equal times come out in no
    // promised order.
    std::sort(runs.begin(), runs.end(),
              [](const cliRun& a, const cliRun& b) { return activityKey(b) < activityKey(a); });
    // Cutting after the sort keeps the most recently active runs.
    if (filters.limit > 0 && static_cast<uint64_t>(filters.limit) < runs.size()) {
        runs.resize(static_cast<size_t>(filters.limit));
    }
    return runs;
}

std::vector<cliRunEvent> filterRunEvents(std::vector<cliRunEvent> events, const RunEventsOptions& filters) {
    if (!filters.type.empty()) {
        std::erase_if(events, [&](const cliRunEvent& ev) { return !text::equalFold(ev.Type, filters.type); });
    }
    sortBySeq(events);
    keepLast(events, filters.limit);
    return events;
}

PackedRunEvents filterRunEvents(PackedRunEvents events, const RunEventsOptions& filters) {
    auto& entries = events.entries();
    if (!filters.type.empty()) {
        // Entries are dropped in order, as erase_if drops events, so that the
        // sort below starts from the same order as for decoded events.
        size_t kept = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            // kept never passes i, so an entry is read before its slot can be overwritten. With
            // types A, B, A and a filter of A, entries 0 and 2 end up in slots 0 and 1, and the
            // resize cuts the list to 2.
            if (text::equalFold(events.type(i), filters.type)) entries[kept++] = entries[i];
        }
        entries.resize(kept);
    }
    // Only the entries move. Their offsets still point at the right bytes, so type and unpack go
    // on working with the new positions.
    sortBySeq(entries);
    keepLast(entries, filters.limit);
    return events;
}

std::string dataString(const std::optional<json::Value>& data, std::string_view key) {
    const Json* value = data ? json::member(data->get(), key) : nullptr;
    // A missing key and a null value both give the empty text, so callers need a single emptiness
    // check.
    if (!value || json::isNull(*value)) return {};
    if (const std::string* text = json::textOf(*value)) return *text;
    return format::formatValue(*value);
}

std::string truncateRunMessage(std::string_view text, int max) {
    text = text::trimSpace(text);
    // A max of 0 or less means no limit. The length is measured after trimming, so outer white
    // space never causes a cut.
    if (max <= 0 || text.size() <= static_cast<size_t>(max)) return std::string(text);
    // With a max of 3 or less the dots would leave no room for text, so they are dropped.
    if (max <= 3) return std::string(text.substr(0, static_cast<size_t>(max)));
    // The dots count towards max: with 120, a longer text keeps its first 117 bytes and ends at
    // exactly 120.
    return std::string(text.substr(0, static_cast<size_t>(max - 3))) + "...";
}

std::string humanizeEventType(std::string_view type) {
    std::string lower = text::toLower(type);
    // Underscores turn into spaces before trimming, so leading and trailing ones vanish and a type
    // of "___" ends up as "Event".
    std::replace(lower.begin(), lower.end(), '_', ' ');
    const std::string_view trimmed = text::trimSpace(lower);
    if (trimmed.empty()) return "Event";
    // The first character upper-cased; the rest as it is.
    size_t firstLen = 1;
    const auto lead = static_cast<unsigned char>(trimmed[0]);
    // The lead byte of a UTF-8 character tells its length, so a first character of several bytes
    // is upper-cased whole and not split.
    if (lead >= 0xF0) firstLen = 4;
    else if (lead >= 0xE0) firstLen = 3;
    else if (lead >= 0xC0) firstLen = 2;
    // A character cut short at the end of the text must not push the second substr past the end,
    // which would throw.
    firstLen = std::min(firstLen, trimmed.size());
    return text::toUpper(trimmed.substr(0, firstLen)) + std::string(trimmed.substr(firstLen));
}

std::string stringifyEventData(const std::optional<json::Value>& data) {
    if (!data) return {};
    std::string out;
    // Object keys are held in ascending byte order.
    json::forEachMember(data->get(), [&out](const std::string& key, const Json& value) {
        // The "=" written below makes out non-empty after the first member, even for an empty key,
        // so the separator is missing only before the first.
        if (!out.empty()) out += ", ";
        out += key;
        out += '=';
        if (const std::string* text = json::textOf(value)) out += *text;
        else format::appendValue(out, value);
    });
    return out;
}

std::string summarizeToolRequestEvent(const cliRunEvent& event) {
    std::string parts = toolName(event);
    if (parts.empty()) parts = "tool";
    const std::string capability = dataString(event.Data, "capability");
    if (!capability.empty()) parts += " " + capability;
    const std::string method = dataString(event.Data, "tool_method");
    const std::string url = dataString(event.Data, "tool_url");
    // The method and the address are each added only if present, giving for example "Called search
    // read GET" when there is no address.
    if (!method.empty() && !url.empty()) parts += " " + method + " " + url;
    else if (!method.empty()) parts += " " + method;
    else if (!url.empty()) parts += " " + url;
    return "Called " + parts;
}

std::string summarizeRunEvent(const cliRunEvent& event) {
    const std::string message = dataString(event.Data, "message");
    const std::string detail = dataString(event.Data, "detail");
    const std::string summary = dataString(event.Data, "summary");
    // A text supplied with the event beats the wording for its type, in the order message, detail,
    // summary. A FAILED event with a message therefore shows that message, not its error.
    if (std::string chosen = text::firstNonBlank({message, detail, summary}); !chosen.empty()) {
        return truncateRunMessage(chosen, kSummaryMax);
    }
    if (auto known = knownTypeSummary(event)) return std::move(*known);
    // Reached only for types without a sentence of their own. Data without keys would give an
    // empty line, so it is passed over for the type's name.
    if (event.Data && json::hasMembers(event.Data->get())) {
        return truncateRunMessage(stringifyEventData(event.Data), kSummaryMax);
    }
    return humanizeEventType(event.Type);
}

std::vector<cliRunTimelineEntry> buildRunTimeline(const std::vector<cliRunEvent>& events, const cliRun& run) {
    std::vector<cliRunTimelineEntry> timeline;
    // A run without events still gets one line, built from its status and its last known time. Its
    // Seq stays 0, which the JSON writer and the table both leave out.
    if (events.empty()) {
        cliRunTimelineEntry entry;
        entry.Type = run.Status;
        entry.Summary = "Run is currently " + run.Status;
        entry.Timestamp = run.UpdatedAt.isZero() ? run.CreatedAt : run.UpdatedAt;
        timeline.push_back(std::move(entry));
        return timeline;
    }
    timeline.reserve(events.size());
    for (const auto& ev : events) {
        // The values are given in the order the struct declares its members, so reordering
        // cliRunTimelineEntry means changing this line too.
        timeline.push_back({ev.Seq, ev.Type, ev.Actor, summarizeRunEvent(ev), ev.Timestamp, ev.Data});
    }
    return timeline;
}

}  // namespace vk::commands
