// Re-encoding a JSON document the way the generic value is written (object
// keys in ascending byte order with the last of repeated keys kept, every
// number through a float64, the writer's escaping) in one pass over the
// bytes, without building the value: large files sent on as received cost
// little more than reading them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vk::json {

struct Reencoded {
    std::string json;
    // The kind of the top-level value ("object", "array", "string",
    // "number", "bool", "null") and, for objects and lists, whether it has
    // no member.
    std::string_view kind;
    bool empty = false;
};

// Nothing when the document is not plain valid JSON or is nested deeper
// than this pass handles (invalid UTF-8, a surrogate escape without its
// partner, a number out of range, trailing bytes...): the caller then parses
// it the slow way, which words the fault or repairs the text as Go does.
std::optional<Reencoded> reencodeJson(std::string_view bytes);

}  // namespace vk::json
