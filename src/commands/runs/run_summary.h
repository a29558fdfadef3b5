// One-line summaries of run events, the operator timeline, and the local
// filtering, ordering and limiting of runs and events. Pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/runs/packed_run_events.h"
#include "commands/runs/run_records.h"
#include "commands/runs/runs.h"

namespace vk::commands {

// Keeps runs of the user and conversation (exact match when given), newest
// activity first, at most limit of them when limit > 0. (The agent and
// status are the service's filters.)
std::vector<cliRun> filterRuns(std::vector<cliRun> runs, const RunListOptions& filters);

// Keeps events of the type (case-folded match when given), ascending by Seq,
// the last limit of them when limit > 0.
std::vector<cliRunEvent> filterRunEvents(std::vector<cliRunEvent> events, const RunEventsOptions& filters);
// The same on packed events, with the same order among equal sequence numbers.
PackedRunEvents filterRunEvents(PackedRunEvents events, const RunEventsOptions& filters);

// The text form of data[key]: "" when absent or null, texts as they are,
// anything else in the generic value form.
std::string dataString(const std::optional<json::Value>& data, std::string_view key);

// Trims, then shortens to at most max bytes, ending in "..." when cut and max > 3.
std::string truncateRunMessage(std::string_view text, int max);

// TOOL_DENIED -> "Tool denied"; "Event" when nothing is left.
std::string humanizeEventType(std::string_view type);

// "a=1, b=x" with keys in ascending byte order; "" without keys.
std::string stringifyEventData(const std::optional<json::Value>& data);

std::string summarizeToolRequestEvent(const cliRunEvent& event);
std::string summarizeRunEvent(const cliRunEvent& event);

// One entry per event in received order, or one entry for the run's status.
std::vector<cliRunTimelineEntry> buildRunTimeline(const std::vector<cliRunEvent>& events, const cliRun& run);

}  // namespace vk::commands
