// The JSON reader into records: the run, the run event list and the catalog
// manifest as the service sends them, and a record that reads every kind of
// field. What a record decoder accepts, written back out, decodes to the same
// record (the written text is a fixed point).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/catalog/catalog_records.h"
#include "commands/runs/run_records.h"
#include "fuzz_support.h"
#include "json/json_writer.h"
#include "json/document.h"
#include "json/parse.h"
#include "json/record_reader.h"

using namespace vk;
using namespace vk::commands;

namespace {

// Runs decode, encode, decode, encode and compares the two texts, so T needs no equality of its
// own. An encoder that drops a field both times goes unnoticed here, because both texts lack it.
template <class T, class Decode, class Encode>
void checkFixedPoint(std::string_view bytes, std::string_view what, Decode decode, Encode encode) {
    const Result<T> first = decode(bytes);
    if (!first) {
        // Parsing the bytes again tells the two sorts of refusal apart. If the plain reader
        // refuses them too, both must use the same message; if it accepts them, the fault lies in
        // a field and its wording is not checked here.
        const auto parsed = json::parseJson(bytes);
        if (!parsed) {
            fuzz::require(first.error().message == parsed.error().message,
                          "a record decoder words a syntax fault as the reader does", first.error().message);
        }
        return;
    }
    const std::string written = encode(*first);
    const Result<T> second = decode(written);
    // The detail is built even when the property holds, so error() is asked for only when second
    // has no value.
    fuzz::require(second.has_value(), what, written + "\n" + (second ? "" : second.error().message));
    fuzz::require(encode(*second) == written, what, written + "\n" + encode(*second));
}

std::string runText(const cliRun& run) {
    std::string out;
    json::JsonWriter w(out);
    writeRun(w, run);
    return out;
}

std::string eventsText(const runEventList& list) {
    // A null list is written as null, not as [], so the flag survives the round trip and the two
    // forms stay apart.
    if (list.null) return "null";
    std::string out;
    json::JsonWriter w(out);
    w.beginArray();
    for (const auto& e : list.events) writeRunEvent(w, e);
    w.endArray();
    return out;
}

// Every kind of field the readers offer, nested once.
struct AllKinds {
    std::string text;
    int64_t integer = 0;
    bool boolean = false;
    std::optional<int64_t> maybeInteger;
    std::optional<bool> maybeBoolean;
    std::vector<std::string> list;
    std::map<std::string, std::string> map;
    std::optional<json::Value> object;
    std::optional<json::Value> value;
    format::Timestamp time;
    // Collects the text of "nested" first and then one text for each record in "items", in reading
    // order, so a lost, repeated or reordered record shows up in the comparison.
    std::vector<std::string> nestedTexts;
};

// Both decoders in checkAllKinds run this one function. They therefore ask for the fields in the
// same order, which matters when a document has several faults and the messages must agree.
Status decodeAllKinds(const json::FieldReader& r, AllKinds& k) {
    VK_TRY(r.text("text", k.text));
    VK_TRY(r.integer("integer", k.integer));
    VK_TRY(r.boolean("boolean", k.boolean));
    VK_TRY(r.optionalInteger("maybeInteger", k.maybeInteger));
    VK_TRY(r.optionalBoolean("maybeBoolean", k.maybeBoolean));
    VK_TRY(r.textList("list", k.list));
    VK_TRY(r.textMap("map", k.map));
    VK_TRY(r.object("object", k.object));
    VK_TRY(r.value("value", k.value));
    VK_TRY(r.timestamp("time", k.time));
    VK_TRY(r.record("nested", "fuzzNested", [&](const json::FieldReader& n) -> Status {
        std::string t;
        VK_TRY(n.text("text", t));
        k.nestedTexts.push_back(t);
        return ok();
    }));
    return r.recordList("items", "fuzzItem", [&](const json::FieldReader& n) -> Status {
        // A fresh string for each item keeps the text of one item from carrying over into the next
        // that lacks it.
        std::string t;
        VK_TRY(n.text("text", t));
        k.nestedTexts.push_back(t);
        return ok();
    });
}

// Times are compared by their printed form and, separately, by their zero flag, so a time marked
// as zero does not pass for an unmarked one that prints alike.
bool sameRecord(const AllKinds& a, const AllKinds& b) {
    return a.text == b.text && a.integer == b.integer && a.boolean == b.boolean && a.maybeInteger == b.maybeInteger &&
           a.maybeBoolean == b.maybeBoolean && a.list == b.list && a.map == b.map && a.object == b.object &&
           a.value == b.value && format::formatRFC3339Nano(a.time) == format::formatRFC3339Nano(b.time) && a.time.zero == b.time.zero &&
           a.nestedTexts == b.nestedTexts;
}

// Reads the same bytes in three ways: straight into a record, through a parsed document, and as a
// plain value. The first two must agree on success, message and contents; the plain value then
// shows what the record should hold.
void checkAllKinds(std::string_view bytes) {
    AllKinds k;
    const auto decoded = json::decodeRecordBody(bytes, "fuzz.AllKinds", [&](const json::FieldReader& r) {
        return decodeAllKinds(r, k);
    });
    // The body decoder builds only the members the record names; decoding
    // the whole parsed value gives the same record or the same fault.
    AllKinds fromTree;
    // A parse fault and a field fault both end up in this one status, so the comparison below need
    // not know which step refused the input.
    Status treeDecoded = ok();
    if (auto doc = json::parseDocument(bytes)) {
        treeDecoded = json::decodeRecord(doc->value, doc->literals, "fuzz.AllKinds", [&](const json::FieldReader& r) {
            return decodeAllKinds(r, fromTree);
        });
    } else {
        treeDecoded = std::unexpected(doc.error());
    }
    fuzz::require(decoded.has_value() == treeDecoded.has_value(), "the body decoder agrees with the tree decoder",
                  decoded ? treeDecoded.error().message : decoded.error().message);
    if (!decoded) {
        fuzz::require(decoded.error().message == treeDecoded.error().message,
                      "the body decoder words a fault as the tree decoder does",
                      decoded.error().message + " | " + treeDecoded.error().message);
    } else {
        fuzz::require(sameRecord(k, fromTree), "the body decoder fills the record the tree decoder fills");
    }
    // From here on the plain reader is the judge. A document it refuses must have been refused by
    // the record decoder in the same words; one it accepts can fail only on a field.
    const auto parsed = json::parseJson(bytes);
    if (!parsed) {
        fuzz::require(!decoded, "a record is not read from a document the reader refuses");
        fuzz::require(decoded.error().message == parsed.error().message, "the record decoder words the fault",
                      decoded.error().message);
        return;
    }
    if (!decoded) {
        fuzz::require(decoded.error().message.starts_with("json: cannot unmarshal ") ||
                          decoded.error().message.starts_with("parsing time "),
                      "a record fault is an unmarshal or time fault", decoded.error().message);
        return;
    }
    // For example, a top-level [] or 5 must have been refused by now, while null is accepted.
    fuzz::require(parsed->is_object() || parsed->is_null(), "only an object or null fills a record");
    // A text field holds exactly the text under its key (exact match first).
    if (const Json* t = json::findKey(*parsed, "text"); t != nullptr && t->is_string()) {
        fuzz::require(k.text == t->get<std::string>(), "a text field holds the document's text", k.text);
    }
    // Only the count is compared. If a list such as ["a", null] is accepted, the record must hold
    // two entries, so no element may be skipped silently.
    if (const Json* t = json::findKey(*parsed, "list"); t != nullptr && t->is_array()) {
        fuzz::require(k.list.size() == t->size(), "a text list holds every element");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    // Each input goes through all the decoders whatever its shape. One that fits none of them
    // still tests how the refusals are worded.
    checkFixedPoint<cliRun>(bytes, "a run written out decodes to the same run", decodeRunBody, runText);
    checkFixedPoint<runEventList>(bytes, "run events written out decode to the same events", decodeRunEventListBody,
                                  eventsText);
    // The lambda fixes the encoder's second argument, as checkFixedPoint calls encode with the
    // record alone.
    checkFixedPoint<catalogManifest>(bytes, "a manifest written out decodes to the same manifest",
                                     decodeCatalogManifest,
                                     [](const catalogManifest& m) { return encodeCatalogManifest(m, 0); });
    checkAllKinds(bytes);
    return 0;
}
