// The YAML/JSON structured-document reader. Input: one byte choosing the
// file extension, then the document.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "files/structured_input.h"
#include "fuzz_support.h"
#include "json/json_writer.h"
#include "json/parse.h"

using namespace vk;
namespace fs = std::filesystem;

namespace {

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
            std::optional<Json> spec;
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
    structuredDocument(fuzz::bytesOf(data + 1, size - 1), kExtensions[data[0] % 6]);
    return 0;
}
