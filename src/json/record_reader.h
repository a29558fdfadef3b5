// Decoding documents into records, one set of rules for JSON answers and for
// JSON and YAML files alike. A record decoder is a function that pulls its
// declared keys from a FieldReader; the reader of each format implements the
// same calls (the YAML one lives with the structured-document files).
//
// JSON rules, Go's: a key matches a field's key exactly or else without
// regard to case; unknown keys are ignored; a missing key leaves the field as
// it was, and so does null, except that null empties lists, maps and generic
// objects; an integer field takes only an integer literal that fits, and any
// other number fails naming the literal as written ("number 1.0"); a value of
// the wrong kind fails the whole decode. Messages name the innermost record
// and the path of keys from the top: "Go struct field cliRule.rules.action".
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
#include "json/parse.h"
#include "json/value.h"

namespace vk::json {

class FieldReader;
// Fills one record from its fields.
using RecordDecoder = std::function<Status(const FieldReader& fields)>;

// The fields of one object (or mapping) of a document.
class FieldReader {
public:
    virtual ~FieldReader() = default;

    // The key is present with a value other than null.
    virtual bool has(std::string_view key) const = 0;

    virtual Status text(std::string_view key, std::string& target) const = 0;
    virtual Status integer(std::string_view key, int64_t& target) const = 0;
    virtual Status boolean(std::string_view key, bool& target) const = 0;
    // The same, recording presence: target stays nullopt when absent or null.
    Status optionalInteger(std::string_view key, std::optional<int64_t>& target) const;
    Status optionalBoolean(std::string_view key, std::optional<bool>& target) const;

    virtual Status textList(std::string_view key, std::vector<std::string>& target) const = 0;
    virtual Status textMap(std::string_view key, std::map<std::string, std::string>& target) const = 0;
    // A generic object (map[string]interface {}).
    virtual Status object(std::string_view key, std::optional<Value>& target) const = 0;
    // Any value, as a generic value; null gives nullopt.
    virtual Status value(std::string_view key, std::optional<Value>& target) const = 0;
    // An RFC 3339 text or null.
    virtual Status timestamp(std::string_view key, format::Timestamp& target) const = 0;

    // A nested record; recordName names it in messages ("cliRule").
    virtual Status record(std::string_view key, std::string_view recordName, const RecordDecoder& decode) const = 0;
    // A list of records: decode runs once per element, in order (null
    // elements decode as empty records).
    virtual Status recordList(std::string_view key, std::string_view recordName,
                              const RecordDecoder& decode) const = 0;
};

// A list of records under key, each element decoded by decodeOne(fields, T&)
// into a fresh list that then replaces out; an absent or null key leaves out
// as it was.
template <class T, class DecodeOne>
Status readRecordList(const FieldReader& r, std::string_view key, std::string_view goType, std::vector<T>& out,
                      DecodeOne decodeOne) {
    if (!r.has(key)) return ok();
    std::vector<T> items;
    VK_TRY(r.recordList(key, goType, [&](const FieldReader& e) { return decodeOne(e, items.emplace_back()); }));
    out = std::move(items);
    return ok();
}

// The record name Go shows in field errors: the type name without its
// package ("commands.cliRun" gives "cliRun").
std::string_view recordNameOf(std::string_view goType);

// Decodes a value into a record of type goType ("commands.cliRun"): null
// decodes as an empty record (decode runs with no fields), an object fills it, any other kind fails with
// "json: cannot unmarshal <kind> into Go value of type <goType>".
Status decodeRecord(const Json& value, const NumberLiterals& literals, std::string_view goType,
                    const RecordDecoder& decode);
// Parses a body once and decodes it into a record.
Status decodeRecordBody(std::string_view body, std::string_view goType, const RecordDecoder& decode);
// Decodes a list body into records element by element; decode runs once per
// element. listGoType names the list in messages ("[]commands.cliRun").
Status decodeRecordList(std::string_view body, std::string_view listGoType, const RecordDecoder& decode);

// Finds key in object: exact match first, then without regard to case.
const Json* findKey(const Json& object, std::string_view key);

}  // namespace vk::json
