// Duration, integer, boolean and comma-separated flag values. Input: one
// selector byte, then the flag's text.
#include <chrono>
#include <string>
#include <vector>

#include "cli/duration.h"
#include "cli/values.h"
#include "fuzz_support.h"

using namespace vk;

namespace {

// A duration prints in a form that parses back to the same duration.
void duration(std::string_view text) {
    const auto parsed = cli::parseDuration(text);
    if (!parsed) {
        fuzz::require(parsed.error().message.starts_with("time: "), "a duration fault is worded as such",
                      parsed.error().message);
        return;
    }
    const std::string printed = cli::formatDuration(*parsed);
    const auto again = cli::parseDuration(printed);
    fuzz::require(again.has_value() && *again == *parsed, "a printed duration parses back to itself", printed);
}

// An integer prints in decimal and parses back to the same integer.
void integer(std::string_view text) {
    const auto parsed = cli::parseInteger(text);
    if (!parsed) {
        fuzz::require(parsed.error().message.starts_with("strconv.ParseInt: parsing "),
                      "an integer fault is worded as such", parsed.error().message);
        return;
    }
    const auto again = cli::parseInteger(std::to_string(*parsed));
    fuzz::require(again.has_value() && *again == *parsed, "a printed integer parses back to itself");
}

void boolean(std::string_view text) {
    const auto parsed = cli::parseBoolean(text);
    if (!parsed) return;
    const auto again = cli::parseBoolean(*parsed ? "true" : "false");
    fuzz::require(again.has_value() && *again == *parsed, "a boolean parses back to itself");
}

// The fields of a comma-separated record, quoted again, split into the same fields.
void csv(std::string_view text) {
    const auto fields = cli::splitCSVRecord(text);
    if (!fields) return;
    std::string joined;
    for (size_t i = 0; i < fields->size(); ++i) {
        if (i > 0) joined += ',';
        joined += '"';
        for (char c : (*fields)[i]) {
            if (c == '"') joined += '"';
            joined += c;
        }
        joined += '"';
    }
    if (fields->empty()) return;
    const auto again = cli::splitCSVRecord(joined);
    fuzz::require(again.has_value() && *again == *fields, "quoted fields split into the same fields", joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text = fuzz::bytesOf(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0: duration(text); break;
    case 1: integer(text); break;
    case 2: boolean(text); break;
    default: csv(text); break;
    }
    return 0;
}
