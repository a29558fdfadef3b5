// The run event summariser and the timeline. Input: events separated by
// byte 0x02; in each, fields separated by byte 0x01: the type, the actor,
// then data keys and values in turn (a value that reads as JSON is taken as
// that value, any other as a text).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/runs/run_summary.h"
#include "fuzz_support.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "text/text.h"

using namespace vk;
using namespace vk::commands;

namespace {

cliRunEvent eventFrom(std::string_view text, int64_t seq) {
    const auto fields = fuzz::splitAt(text, "\x01");
    cliRunEvent event;
    event.Seq = seq;
    event.Type = fields[0];
    if (fields.size() > 1) event.Actor = fields[1];
    if (fields.size() > 2) {
        Json data = Json::object();
        for (size_t i = 2; i < fields.size(); i += 2) {
            const std::string value = i + 1 < fields.size() ? fields[i + 1] : "";
            auto parsed = json::parseJson(value);
            data[fields[i]] = parsed ? std::move(*parsed) : Json(value);
        }
        event.Data = json::Value(std::move(data));
    }
    return event;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::splitAt(fuzz::bytesOf(data, size), "\x02");
    std::vector<cliRunEvent> events;
    for (size_t i = 0; i < parts.size(); ++i) events.push_back(eventFrom(parts[i], static_cast<int64_t>(parts.size() - i)));

    for (const auto& event : events) {
        const std::string summary = summarizeRunEvent(event);
        fuzz::require(!summary.empty(), "every event has a summary");
        const std::string message = dataString(event.Data, "message");
        if (!text::firstNonBlank({message}).empty()) {
            fuzz::require(summary == truncateRunMessage(message, 120) && summary.size() <= 120,
                          "a message summarises its event, at most 120 bytes", summary);
        }
        const std::string type = humanizeEventType(event.Type);
        fuzz::require(!type.empty(), "every event type has a readable name");
    }

    cliRun run;
    run.ID = "r1";
    run.Status = parts[0];
    const auto timeline = buildRunTimeline(events, run);
    fuzz::require(timeline.size() == events.size(), "one timeline entry per event");

    const auto filtered = filterRunEvents(events, {.type = parts[0].substr(0, parts[0].find('\x01')), .limit = 3});
    fuzz::require(filtered.size() <= 3, "at most the limit of events is kept");
    for (size_t i = 1; i < filtered.size(); ++i) {
        fuzz::require(filtered[i - 1].Seq <= filtered[i].Seq, "events are kept in sequence order");
    }

    // The export of the run is JSON that reads back.
    cliRunExport doc{run, {events, false}, timeline};
    std::string out;
    json::JsonWriter w(out, 2);
    writeRunExport(w, doc);
    const auto parsed = json::parseJson(out);
    fuzz::require(parsed.has_value(), "a run export is valid JSON", out);
    fuzz::require((*parsed)["timeline"].size() == timeline.size(), "the export holds the timeline", out);
    return 0;
}
