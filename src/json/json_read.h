// Reading JSON answers: parsing that tolerates invalid UTF-8 (bad bytes
// become U+FFFD), and decoding into records with exact-then-case-insensitive
// key matching, null or missing keys leaving the zero value, and a value of
// the wrong kind failing the whole decode.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "format/timestamp.h"
#include "json/value.h"

namespace vk::json {


// Parses one JSON document. Error messages read like
// "invalid character 'x' looking for beginning of value" or
// "unexpected end of JSON input".
Result<Json> parseJson(std::string_view bytes);

// Parses a top-level JSON list element by element, handing each decoded
// element to onElement without holding the whole list in memory.
// A document that is not a list fails with
// "json: cannot unmarshal <kind> into Go value of type <goType>".
Status forEachListElement(std::string_view bytes, std::string_view goType,
                          const std::function<Status(Json&&)>& onElement);

// Finds key in object: exact match first, then without regard to case.
const Json* findKey(const Json& object, std::string_view key);

// Field readers used by record decoders. Each leaves the target unchanged
// when the key is missing; null leaves texts, numbers, booleans and times
// unchanged and empties lists, maps and objects. A value of the wrong kind
// fails with "json: cannot unmarshal <kind> into Go struct field <record>.<key> of type <type>".
// open() accepts an object or null (an empty record) and names the record
// after the last part of goType ("commands.cliRun" gives "cliRun").
class RecordReader {
public:
    RecordReader(const Json& object, std::string_view recordName);
    static Result<RecordReader> open(const Json& value, std::string_view goType);

    Status text(std::string_view key, std::string& target) const;
    Status integer(std::string_view key, int64_t& target) const;
    Status boolean(std::string_view key, bool& target) const;
    Status textList(std::string_view key, std::vector<std::string>& target) const;
    Status textMap(std::string_view key, std::map<std::string, std::string>& target) const;
    Status object(std::string_view key, std::optional<Json>& target) const;  // generic object
    Status timestamp(std::string_view key, format::Timestamp& target) const;
    const Json* find(std::string_view key) const { return findKey(object_, key); }
    const Json& json() const { return object_; }
    std::string_view name() const { return name_; }

private:
    const Json& object_;
    std::string name_;
};

// "object", "array", "string", "number", "bool" as Go's decoder names kinds.
std::string_view jsonKindName(const Json& v);

}  // namespace vk::json
