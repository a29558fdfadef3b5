// The JSON reader into generic values, and the readers that must agree with
// it: the syntax checker, the one-pass re-encoder and the element-by-element
// list reader.
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "json/document.h"
#include "json/json_syntax.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "json/reencode.h"

using namespace vk;

namespace {

// Equal as the program holds generic values: every number as a float64.
bool sameValue(const Json& a, const Json& b) {
    // This comes before the type test because the library stores 1 and 1.0 as different number
    // types. Large integers that round to one double also count as equal, such as 9007199254740992
    // and 9007199254740993.
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        // Equal sizes must be settled first, since the loop indexes b by a's length.
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // Both objects are walked in step, so keys must match position by position. The size test
        // above keeps y from running past the end of b.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !sameValue(*x, *y)) return false;
        }
        return true;
    }
    // Only strings, booleans and nulls get this far in a parsed document, and for them the
    // library's own equality is enough.
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const auto syntaxError = json::jsonSyntaxError(bytes);
    const auto parsed = json::parseJson(bytes);

    if (syntaxError) {
        // The refusal is checked before its wording, because error() may be read only when parsed
        // holds no value.
        fuzz::require(!parsed, "a document with a syntax error is refused", *syntaxError);
        fuzz::require(parsed.error().message == *syntaxError, "the refusal names the syntax error",
                      parsed.error().message + " | " + *syntaxError);
    } else if (!parsed) {
        // Valid syntax refused: only a number out of float64 range, or nesting too deep.
        const std::string& m = parsed.error().message;
        fuzz::require(m.starts_with("json: cannot unmarshal number ") || m.find("max depth") != std::string::npos,
                      "valid syntax is refused only for a huge number or deep nesting", m);
    }

    // The check alone gives the reader's verdict, and a document read for
    // some of its members is the whole value less the others.
    const auto checked = json::checkDocument(bytes);
    fuzz::require(checked.has_value() == parsed.has_value(), "the check accepts what the reader accepts");
    if (!parsed) {
        fuzz::require(checked.error().message == parsed.error().message, "the check words the reader's fault",
                      checked.error().message + " | " + parsed.error().message);
    } else {
        // Splits the members by key length, so that documents tend to have some kept and some
        // dropped: "id" and the empty key stay, "abc" goes.
        const auto keep = [](std::string_view key) { return key.size() % 2 == 0; };
        const auto kept = json::parseDocumentKeeping(bytes, keep);
        fuzz::require(kept.has_value(), "a document the reader accepts is read for some members");
        Json expected = *parsed;
        // Builds the expected value by hand. {"id":{"abc":1},"abc":2} becomes {"id":{"abc":1}},
        // since the choice applies to top-level members only and a kept member stays whole. A
        // top-level array is expected to come back empty, and a string, number, boolean or null
        // unchanged.
        if (expected.is_array()) {
            expected = Json::array();
        } else if (expected.is_object()) {
            expected = Json::object();
            for (const auto& [key, member] : parsed->items())
                if (keep(key)) expected[key] = member;
        }
        fuzz::require(sameValue(kept->value, expected), "the kept members are the value's own",
                      json::toJson(kept->value) + " | " + json::toJson(expected));
    }

    // The agreement is required one way only: what the reader refuses must be refused here too,
    // but the re-encoder may also decline a document the reader accepts. Its result is therefore
    // tested again before use further down.
    const auto reencoded = json::reencodeJson(bytes);
    // The return matters as much as the check: everything below reads *parsed.
    if (!parsed) {
        fuzz::require(!reencoded, "the one-pass re-encoder refuses what the reader refuses");
        return 0;
    }

    // An accepted value re-encodes to JSON that reads back as the same value,
    // and writing that again gives the same text.
    const std::string encoded = json::toJson(*parsed);
    const auto again = json::parseJson(encoded);
    fuzz::require(again.has_value(), "the encoded value reads back", encoded);
    fuzz::require(sameValue(*again, *parsed), "the value read back is the value written", encoded);
    // Comparing texts is stricter than sameValue, which would let 1 and 1.0 pass as equal.
    fuzz::require(json::toJson(*again) == encoded, "encoding is stable", encoded);
    fuzz::require(!json::jsonSyntaxError(encoded), "the encoded value passes the syntax check", encoded);
    const std::string indented = json::toJson(*parsed, 2);
    const auto fromIndented = json::parseJson(indented);
    fuzz::require(fromIndented && sameValue(*fromIndented, *parsed), "the indented form reads back as the same value", indented);

    if (reencoded) {
        fuzz::require(reencoded->json == encoded, "the one-pass re-encoding matches the value's encoding",
                      reencoded->json + " | " + encoded);
        // Null gets its name here instead of from jsonKindName.
        const std::string_view kind = parsed->is_null() ? "null" : json::jsonKindName(*parsed);
        fuzz::require(reencoded->kind == kind, "the one-pass re-encoder names the kind",
                      std::string(reencoded->kind) + " | " + std::string(kind));
        // Scalars are left out because the library's empty() has its own answer for them: true for
        // null and false for a number or even an empty string.
        if (parsed->is_object() || parsed->is_array()) {
            fuzz::require(reencoded->empty == parsed->empty(), "the one-pass re-encoder tells an empty container");
        }
    }

    // The list reader hands over the same elements, or refuses a non-list.
    Json elements = Json::array();
    // The callback moves each element into an array in the order it arrives, so comparing that
    // array with *parsed also catches elements that are swapped or repeated. The type name passed
    // here must match the one in the expected message below.
    const auto listed = json::forEachListElement(bytes, "[]fuzz.T", [&](Json& element, const json::NumberLiterals&) {
        elements.push_back(std::move(element));
        return ok();
    });
    if (parsed->is_array()) {
        fuzz::require(listed.has_value(), "the list reader accepts a list", listed ? "" : listed.error().message);
        fuzz::require(elements == *parsed, "the list reader hands over every element", json::toJson(elements));
    } else if (parsed->is_null()) {
        // Null counts as success, but the callback must not have run.
        fuzz::require(listed.has_value() && elements.empty(), "the list reader takes null as no list");
    } else {
        fuzz::require(!listed, "the list reader refuses a value that is not a list");
        // The message is put together from the value's kind and the type name given above, so a
        // refusal that names the wrong kind fails as well.
        const std::string expected = "json: cannot unmarshal " + std::string(json::jsonKindName(*parsed)) +
                                     " into Go value of type []fuzz.T";
        fuzz::require(listed.error().message == expected, "the list reader names the kind", listed.error().message);
    }
    return 0;
}
