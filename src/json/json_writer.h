// The JSON writer: compact or two-blank indented, record fields in the order
// they are written, generic object keys in ascending byte order, <, > and &
// escaped, invalid UTF-8 replaced by U+FFFD, numbers in plain decimal except
// below 1e-6 and from 1e21.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vk::json {


class JsonWriter {
public:
    // indent = 0 writes compact JSON; 2 writes two blanks per level.
    explicit JsonWriter(std::string& out, int indent = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void string(std::string_view text);
    void number(double value);   // Go float64 form
    void integer(int64_t value);
    void boolean(bool value);
    void null();
    void raw(std::string_view json);  // already-encoded JSON value
    // A generic value: objects with sorted keys, every number as a float.
    void value(const Json& v);

private:
    void beforeValue();
    void newline();

    struct Level {
        bool isObject;
        bool empty;
    };
    std::string& out_;
    int indent_;
    std::vector<Level> stack_;
    bool afterKey_ = false;
};

// Members of the records this program writes, by key. The optional ones
// follow Go's omitempty: a text or a list is left out when empty, a
// std::optional when absent.
void writeText(JsonWriter& w, std::string_view key, std::string_view value);
void writeOptionalText(JsonWriter& w, std::string_view key, std::string_view value);
void writeTextList(JsonWriter& w, std::string_view key, const std::vector<std::string>& items);
void writeOptionalTextList(JsonWriter& w, std::string_view key, const std::vector<std::string>& items);
void writeIfPresent(JsonWriter& w, std::string_view key, const std::optional<std::string>& value);
void writeIfPresent(JsonWriter& w, std::string_view key, const std::optional<int64_t>& value);
void writeIfPresent(JsonWriter& w, std::string_view key, const std::optional<bool>& value);
// A list of texts as an array value (after its key, or inside an array).
void writeTextArray(JsonWriter& w, const std::vector<std::string>& items);

// Appends a JSON string literal with the writer's escaping.
void appendJsonString(std::string& out, std::string_view text);
// Appends a number the way the writer prints float64 values.
void appendJsonNumber(std::string& out, double value);

// Encodes a generic value.
std::string toJson(const Json& v, int indent = 0);
// JSON has no form for NaN and the infinities: the first one found in v,
// named the way Go's encoder names it ("json: unsupported value: NaN"), or
// nullopt when there is none.
std::optional<std::string> unsupportedValue(const Json& v);

}  // namespace vk::json
