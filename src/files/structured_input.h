// Structured documents (policies, identity providers, connectors, ...) in
// YAML or JSON, chosen by file extension with a JSON-then-YAML fallback.
//
// A document is decoded either into a generic value (nlohmann::json) or into
// a record, through a decoder callback that pulls its declared keys from a
// FieldReader. The same callback serves both formats: JSON keys match exactly
// or else without regard to case, YAML keys match exactly; unknown keys are
// ignored and a missing or null key leaves the field as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "json/value.h"

namespace vk::files {


class FieldReader;
// Fills one record from its fields.
using RecordDecoder = std::function<Status(const FieldReader& fields)>;

// The fields of one mapping of a structured document.
class FieldReader {
public:
    virtual ~FieldReader() = default;

    // The key is present with a value other than null.
    virtual bool has(std::string_view key) const = 0;

    // Scalars. A value of the wrong kind fails the whole decode.
    virtual Status text(std::string_view key, std::string& target) const = 0;
    virtual Status integer(std::string_view key, int64_t& target) const = 0;
    virtual Status boolean(std::string_view key, bool& target) const = 0;
    // The same, recording presence: target stays nullopt when absent or null.
    Status optionalInteger(std::string_view key, std::optional<int64_t>& target) const;
    Status optionalBoolean(std::string_view key, std::optional<bool>& target) const;

    virtual Status textList(std::string_view key, std::vector<std::string>& target) const = 0;
    virtual Status textMap(std::string_view key, std::map<std::string, std::string>& target) const = 0;
    // Any value, as a generic value (YAML integers stay integers).
    virtual Status value(std::string_view key, std::optional<Json>& target) const = 0;

    // A nested record; typeName names it in error messages.
    virtual Status record(std::string_view key, std::string_view typeName, const RecordDecoder& decode) const = 0;
    // A list of records: decode runs once per element, in order.
    virtual Status recordList(std::string_view key, std::string_view typeName,
                              const RecordDecoder& decode) const = 0;
};

// What a document is decoded into.
class StructuredTarget {
public:
    // A generic object: the document must be a mapping (an empty or null one gives {}).
    static StructuredTarget object(Json& out);
    // Any generic value.
    static StructuredTarget value(Json& out);
    // A record; typeName is the record's name in messages ("cliPolicySpec").
    static StructuredTarget record(std::string typeName, RecordDecoder decode);

    enum class Kind { Object, Value, Record };
    Kind kind() const { return kind_; }
    Json* out() const { return out_; }
    const std::string& typeName() const { return typeName_; }
    const RecordDecoder& decoder() const { return decode_; }

private:
    Kind kind_ = Kind::Value;
    Json* out_ = nullptr;
    std::string typeName_;
    RecordDecoder decode_;
};

// Reads the file and decodes it by its extension ("failed to decode %q: %w").
Status decodeStructuredFile(std::string_view path, const StructuredTarget& target);

// extension: with its leading dot, any case (".yml", ".YAML", ".json", "" ...).
Status decodeStructuredData(std::string_view bytes, std::string_view extension, const StructuredTarget& target);

// The extension of a path: from its last "." when no separator follows it.
std::string_view pathExtension(std::string_view path);

// The two readers on their own (messages in the style of the readers they
// stand for: "yaml: line 2: ...", "json: cannot unmarshal ...").
Status decodeJsonDocument(std::string_view bytes, const StructuredTarget& target);
Status decodeYamlDocument(std::string_view bytes, const StructuredTarget& target);

}  // namespace vk::files
