// The YAML/JSON structured-document reader. Input: one byte choosing the
// file extension, then the document. Seeds hold anchors and aliases (one
// inside its own anchor, a small alias bomb), NUL, bytes that are not UTF-8
// and nesting deeper than yaml-cpp reads.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "files/structured_input.h"
#include "fuzz_support.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "text/text.h"
#include "text/utf8.h"

using namespace vk;
namespace fs = std::filesystem;

namespace {

// Whether bytes hold only what a YAML document may: UTF-8 without control
// characters other than tab, line feed and carriage return (DEL, C1 controls
// but NEL, U+FFFE and U+FFFF included). Checked rune by rune with the text
// layer's decoder, apart from the reader's own check.
bool yamlTextIsClean(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto r = text::utf8::decode(s, i);
        const char32_t c = r.value;
        const bool printable = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
                               (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                               (c >= 0x10000 && c <= 0x10FFFF);
        if (c == text::utf8::kInvalid || !printable) return false;
        i += r.size;
    }
    return true;
}

bool isCharacterRefusal(const std::string& message) {
    for (const char* why : {"control characters are not allowed", "invalid leading UTF-8 octet",
                            "invalid trailing UTF-8 octet", "invalid length of a UTF-8 sequence",
                            "invalid Unicode character", "incomplete UTF-8 octet sequence"})
        if (message.ends_with(why)) return true;
    return false;
}

// Values in a generic value, counted without recursion.
size_t countValues(const Json& root) {
    size_t count = 0;
    std::vector<const Json*> stack{&root};
    while (!stack.empty()) {
        const Json* v = stack.back();
        stack.pop_back();
        ++count;
        if (v->is_object()) {
            for (const auto& [key, child] : v->items()) stack.push_back(&child);
        } else if (v->is_array()) {
            for (const auto& child : *v) stack.push_back(&child);
        }
    }
    return count;
}

// YAML read by extension: refused characters are refused, and only they,
// with the reader's wording; aliases never make the value much larger than
// the document (at most 100 decodes per node written, as Go's reader allows).
void yamlDocument(std::string_view bytes, std::string_view extension) {
    Json value;
    const auto st = files::decodeStructuredData(bytes, extension, files::StructuredTarget::value(value));
    const bool utf16 = bytes.starts_with("\xff\xfe") || bytes.starts_with("\xfe\xff");
    if (!utf16 && !text::trimSpace(bytes).empty()) {
        const bool clean = yamlTextIsClean(bytes);
        const bool refusedForCharacters = !st && isCharacterRefusal(st.error().message);
        fuzz::require(clean != refusedForCharacters, "YAML is refused for its characters exactly when it holds a bad one",
                      st ? std::string("accepted") : st.error().message);
        if (!st) {
            fuzz::require(st.error().message.starts_with("yaml: "), "YAML errors are worded by the YAML reader",
                          st.error().message);
        }
    }
    if (st) {
        fuzz::require(countValues(value) <= 1000 + 101 * (bytes.size() + 2),
                      "aliases expand a document at most as far as Go's reader allows");
    }
}

// Structured documents: a generic value read from YAML or JSON, written as
// JSON, reads back as the same value; an object target gives an object.
void structuredDocument(std::string_view bytes, std::string_view extension) {
    Json value;
    const auto asValue = files::decodeStructuredData(bytes, extension, files::StructuredTarget::value(value));
    Json object;
    const auto asObject = files::decodeStructuredData(bytes, extension, files::StructuredTarget::object(object));
    if (asObject) fuzz::require(object.is_object(), "an object target holds an object", json::toJson(object));
    Json lenient;
    bool nonTextKeys = false;
    const auto asLenient = files::decodeStructuredData(
        bytes, extension, files::StructuredTarget::objectAllowingNonTextKeys(lenient, nonTextKeys));
    if (asObject) {
        fuzz::require(asLenient.has_value() && lenient == object && !nonTextKeys,
                      "the lenient object target reads what the strict one reads");
    }

    std::map<std::string, std::string> texts;
    std::vector<std::string> list;
    const auto asRecord = files::decodeStructuredData(
        bytes, extension, files::StructuredTarget::record("fuzzRecord", [&](const json::FieldReader& r) -> Status {
            std::string name;
            VK_TRY(r.text("name", name));
            VK_TRY(r.textList("items", list));
            VK_TRY(r.textMap("labels", texts));
            int64_t count = 0;
            VK_TRY(r.integer("count", count));
            bool enabled = false;
            VK_TRY(r.boolean("enabled", enabled));
            std::optional<json::Value> spec;
            VK_TRY(r.object("spec", spec));
            return r.recordList("rules", "fuzzRule", [](const json::FieldReader& rule) -> Status {
                std::string action;
                return rule.text("action", action);
            });
        }));
    (void)asRecord;

    if (!asValue) return;
    const std::string encoded = json::toJson(value);
    const auto parsed = json::parseJson(encoded);
    fuzz::require(parsed.has_value(), "a structured document's value encodes as JSON", encoded);
    // Texts that are not valid UTF-8 are repaired as the JSON is written
    // (each bad byte as \ufffd), so from the first writing on the JSON is
    // a fixed point.
    const std::string repaired = json::toJson(*parsed);
    const auto second = json::parseJson(repaired);
    fuzz::require(second.has_value() && json::toJson(*second) == repaired,
                  "the JSON of a structured document reads back as the same value", encoded + "\n" + repaired);
    Json again;
    const auto reread = files::decodeStructuredData(encoded, ".json", files::StructuredTarget::value(again));
    fuzz::require(reread.has_value() && json::toJson(again) == repaired,
                  "the JSON form reads back through the document reader", encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr std::string_view kExtensions[] = {".yaml", ".yml", ".json", "", ".YAML", ".txt"};
    const std::string_view extension = kExtensions[data[0] % 6];
    structuredDocument(fuzz::bytesOf(data + 1, size - 1), extension);
    if (extension == ".yaml" || extension == ".yml" || extension == ".YAML")
        yamlDocument(fuzz::bytesOf(data + 1, size - 1), extension);
    return 0;
}
