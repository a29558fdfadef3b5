// Structured documents (policies, identity providers, connectors, ...) in
// YAML or JSON, chosen by file extension with a JSON-then-YAML fallback.
//
// A document is decoded either into a generic value or into a record, through
// the same record decoder that JSON answers use (json/record_reader.h): JSON
// keys match exactly or else without regard to case, YAML keys match exactly;
// unknown keys are ignored. `policies apply` reads its file through here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "json/record_reader.h"
#include "json/value.h"

namespace vk::files {


using json::FieldReader;
using json::RecordDecoder;

// What a document is decoded into.
class StructuredTarget {
public:
    // A generic object: the document must be a mapping (an empty or null one gives {}).
    static StructuredTarget object(Json& out);
    // The same, except that a nested YAML mapping whose keys are not all
    // text is kept (keyed by the keys' text) and sets nonTextKeys, instead of
    // failing: for callers that write the mapping back out as JSON, where such
    // a mapping cannot be written.
    static StructuredTarget objectAllowingNonTextKeys(Json& out, bool& nonTextKeys);
    // Any generic value.
    static StructuredTarget value(Json& out);
    // A record; typeName is the record's name in messages ("cliPolicySpec").
    static StructuredTarget record(std::string typeName, RecordDecoder decode);

    enum class Kind { Object, Value, Record };
    Kind kind() const { return kind_; }
    Json* out() const { return out_; }
    const std::string& typeName() const { return typeName_; }
    const RecordDecoder& decoder() const { return decode_; }
    bool* nonTextKeys() const { return nonTextKeys_; }

private:
    Kind kind_ = Kind::Value;
    Json* out_ = nullptr;
    bool* nonTextKeys_ = nullptr;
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
// The YAML reader refuses, with the line, control characters and bytes that
// are not UTF-8, an alias inside its own anchor, excessive aliasing and
// nesting deeper than JSON may go (json::kMaxNestingDepth).
Status decodeJsonDocument(std::string_view bytes, const StructuredTarget& target);
Status decodeYamlDocument(std::string_view bytes, const StructuredTarget& target);

}  // namespace vk::files
