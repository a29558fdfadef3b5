/*
 * Decodes JSON objects into records: a decoder callback receives a FieldReader, pulls the keys it
 * wants, and the reader applies the rules on kind, null and absence. One reader works on an object
 * already built and creates further readers of its own class for nested records. The other works
 * on a body's text, builds a small document per key asked for and passes the read on to the first.
 * Both refer to data they do not own, so a decoder must use its reader only during the call.
 */
#include "json/record_reader.h"

#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "json/document.h"

#include "json/json_writer.h"
#include "text/text.h"

namespace vk::json {
namespace {

// Named as the expected type when object() finds a value of another kind.
constexpr std::string_view kGenericObjectType = "map[string]interface {}";

// The fields of one JSON object.
class JsonFields final : public FieldReader {
public:
    // A null list element or a null top-level value arrives here too and reads as an object
    // without members. emptyObject() returns a static, so the reference kept in object_ stays
    // valid in that case as well.
    JsonFields(const Json& object, const NumberLiterals& literals, std::string_view recordName, std::string path)
        : object_(object.is_object() ? object : emptyObject()),
          literals_(literals),
          recordName_(recordName),
          path_(std::move(path)) {}

    bool has(std::string_view key) const override {
        const Json* v = find(key);
        return v && !v->is_null();
    }

    Status text(std::string_view key, std::string& target) const override {
        const Json* v = find(key);
        if (!v || v->is_null()) return ok();
        if (!v->is_string()) return mismatch(key, jsonKindName(*v), "string");
        target = v->get<std::string>();
        return ok();
    }

    Status integer(std::string_view key, int64_t& target) const override {
        const Json* v = find(key);
        if (!v || v->is_null()) return ok();
        // This test comes first because is_number_integer() is also true for unsigned numbers. In
        // the other order 9223372036854775808, one above the int64 maximum, would be converted and
        // wrap; here it fails the range test and drops to the mismatch below.
        if (v->is_number_unsigned()) {
            if (v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                target = static_cast<int64_t>(v->get<uint64_t>());
                return ok();
            }
        } else if (v->is_number_integer()) {
            target = v->get<int64_t>();
            return ok();
        } else if (v->is_number_float() && v->get<double>() == 0 && literalOf(*v) == "-0") {
            target = 0;  // -0 is an integer literal; -0.0 is not
            return ok();
        }
        // Go reads integers from the literal digits: a fraction, an exponent
        // or a value out of range fails, naming the number as written.
        if (v->is_number()) return mismatch(key, "number " + literalOf(*v), "int64");
        return mismatch(key, jsonKindName(*v), "int64");
    }

    Status boolean(std::string_view key, bool& target) const override {
        const Json* v = find(key);
        if (!v || v->is_null()) return ok();
        if (!v->is_boolean()) return mismatch(key, jsonKindName(*v), "bool");
        target = v->get<bool>();
        return ok();
    }

    Status textList(std::string_view key, std::vector<std::string>& target) const override {
        const Json* v = find(key);
        if (!v) return ok();
        if (v->is_null()) {
            target.clear();
            return ok();
        }
        if (!v->is_array()) return mismatch(key, jsonKindName(*v), "[]string");
        // Built aside so that an element of the wrong kind leaves target as it was. A null element
        // becomes an empty string and keeps its place in the list.
        std::vector<std::string> items;
        items.reserve(v->size());
        for (const Json& e : *v) {
            if (e.is_null()) items.emplace_back();
            else if (e.is_string()) items.push_back(e.get<std::string>());
            else return mismatch(key, jsonKindName(e), "string");
        }
        target = std::move(items);
        return ok();
    }

    Status textMap(std::string_view key, std::map<std::string, std::string>& target) const override {
        const Json* v = find(key);
        if (!v) return ok();
        if (v->is_null()) {
            target.clear();
            return ok();
        }
        if (!v->is_object()) return mismatch(key, jsonKindName(*v), "map[string]string");
        // Entries go straight into target, so keys it already holds stay unless the object names
        // them too. Unlike in textList, entries read before one of the wrong kind remain in target
        // when the call fails.
        for (const auto& [k, e] : v->items()) {
            if (e.is_null()) target[k] = std::string();
            else if (e.is_string()) target[k] = e.get<std::string>();
            else return mismatch(key, jsonKindName(e), "string");
        }
        return ok();
    }

    Status object(std::string_view key, std::optional<Value>& target) const override {
        const Json* v = find(key);
        if (!v) return ok();
        if (v->is_null()) {
            target.reset();
            return ok();
        }
        if (!v->is_object()) return mismatch(key, jsonKindName(*v), kGenericObjectType);
        // The Value takes a deep copy, so target may outlive the document this reader refers to.
        target = Value(*v);
        return ok();
    }

    Status value(std::string_view key, std::optional<Value>& target) const override {
        const Json* v = find(key);
        if (!v) return ok();
        if (v->is_null()) target.reset();
        else target = Value(*v);
        return ok();
    }

    Status timestamp(std::string_view key, format::Timestamp& target) const override {
        const Json* v = find(key);
        if (!v || v->is_null()) return ok();
        if (!v->is_string()) return mismatch(key, jsonKindName(*v), "time.Time");
        VK_TRY_ASSIGN(parsed, format::parseRFC3339(v->get_ref<const std::string&>()));
        target = parsed;
        return ok();
    }

    Status record(std::string_view key, std::string_view goType, const RecordDecoder& decode) const override {
        const Json* v = find(key);
        if (!v || v->is_null()) return ok();
        if (!v->is_object()) return mismatch(key, jsonKindName(*v), goType);
        // The nested reader takes the short type name and the longer path. With goType
        // "commands.cliRule" and key "rules" at the top, a bad "action" inside is reported as
        // "cliRule.rules.action".
        return decode(JsonFields(*v, literals_, recordNameOf(goType), childPath(key)));
    }

    Status recordList(std::string_view key, std::string_view goType, const RecordDecoder& decode) const override {
        const Json* v = find(key);
        if (!v || v->is_null()) return ok();
        if (!v->is_array()) return mismatch(key, jsonKindName(*v), "[]" + std::string(goType));
        for (const Json& e : *v) {
            // Null passes this test and is read as a record without fields. The path holds no
            // index, so an error in the third element reads the same as one in the first. Elements
            // before a bad one have already been through decode, which is why readRecordList
            // collects them in a separate list.
            if (!e.is_object() && !e.is_null()) return mismatch(key, jsonKindName(e), goType);
            VK_TRY(decode(JsonFields(e, literals_, recordNameOf(goType), childPath(key))));
        }
        return ok();
    }

private:
    // All reads of this class search through here, so has() and the typed reads agree on which
    // member a key means.
    const Json* find(std::string_view key) const { return findKey(object_, key); }
    std::string childPath(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }
    // Gives the number as the document wrote it when that was recorded. The lookup takes the
    // node's address, so number must be the node inside the document and not a copy. Without a
    // recorded literal the text is made from the stored value, which may be spelled differently
    // from the source.
    std::string literalOf(const Json& number) const {
        if (const std::string* literal = literals_.find(&number)) return *literal;
        if (number.is_number_unsigned()) return std::to_string(number.get<uint64_t>());
        if (number.is_number_integer()) return std::to_string(number.get<int64_t>());
        std::string out;
        appendJsonNumber(out, number.get<double>());
        return out;
    }
    // Returns the unexpected value itself, which converts to a Status, so callers can return it
    // directly. what is the kind or number found, type the Go type wanted.
    std::unexpected<Error> mismatch(std::string_view key, std::string_view what, std::string_view type) const {
        std::string into = "Go struct field ";
        into.append(recordName_).append(".").append(childPath(key)).append(" of type ").append(type);
        return std::unexpected(unmarshalError(what, into));
    }

    // The object, the literals and the record name are borrowed and must outlive the reader; the
    // path is owned because childPath() makes a new string for a nested reader.
    const Json& object_;
    const NumberLiterals& literals_;
    std::string_view recordName_;
    std::string path_;
};

}  // namespace

// integer() succeeds without touching v when the key is absent or null, so has() is what keeps a
// missing key from being recorded as 0. The value is read into a local first, so a failed read
// leaves target unchanged.
Status FieldReader::optionalInteger(std::string_view key, std::optional<int64_t>& target) const {
    if (!has(key)) return ok();
    int64_t v = 0;
    VK_TRY(integer(key, v));
    target = v;
    return ok();
}

// Here has() tells a missing key from an explicit false.
Status FieldReader::optionalBoolean(std::string_view key, std::optional<bool>& target) const {
    if (!has(key)) return ok();
    bool v = false;
    VK_TRY(boolean(key, v));
    target = v;
    return ok();
}

// The result is a view into goType and lives no longer than its text. A name without a dot comes
// back whole, and a list prefix before the package goes too: "[]commands.cliRun" gives "cliRun".
std::string_view recordNameOf(std::string_view goType) {
    const size_t dot = goType.rfind('.');
    return dot == std::string_view::npos ? goType : goType.substr(dot + 1);
}

Status decodeRecord(const Json& value, const NumberLiterals& literals, std::string_view goType,
                    const RecordDecoder& decode) {
    // This error names the full goType with its package, while field errors use the short name
    // passed to the reader below.
    if (!value.is_object() && !value.is_null())
        return std::unexpected(unmarshalValueError(jsonKindName(value), goType));
    return decode(JsonFields(value, literals, recordNameOf(goType), ""));
}

namespace {

// The fields of a checked document's top-level object, read without
// building the members no field names: each key asked for builds only the
// members whose keys match it (exactly or without regard to case), which
// are all a search for it looks at, so every read finds what it would in
// the whole value.
class CheckedBodyFields final : public FieldReader {
public:
    // body must already have passed checkDocument and must outlive the reader, since members are
    // built from it on demand.
    CheckedBodyFields(std::string_view body, std::string_view recordName) : body_(body), recordName_(recordName) {}

    bool has(std::string_view key) const override { return fields(key).has(key); }
    Status text(std::string_view key, std::string& target) const override { return fields(key).text(key, target); }
    Status integer(std::string_view key, int64_t& target) const override { return fields(key).integer(key, target); }
    Status boolean(std::string_view key, bool& target) const override { return fields(key).boolean(key, target); }
    Status textList(std::string_view key, std::vector<std::string>& target) const override {
        return fields(key).textList(key, target);
    }
    Status textMap(std::string_view key, std::map<std::string, std::string>& target) const override {
        return fields(key).textMap(key, target);
    }
    Status object(std::string_view key, std::optional<Value>& target) const override {
        return fields(key).object(key, target);
    }
    Status value(std::string_view key, std::optional<Value>& target) const override {
        return fields(key).value(key, target);
    }
    Status timestamp(std::string_view key, format::Timestamp& target) const override {
        return fields(key).timestamp(key, target);
    }
    Status record(std::string_view key, std::string_view goType, const RecordDecoder& decode) const override {
        return fields(key).record(key, goType, decode);
    }
    Status recordList(std::string_view key, std::string_view goType, const RecordDecoder& decode) const override {
        return fields(key).recordList(key, goType, decode);
    }

private:
    // fields holds references into doc, so doc is declared first and destroyed last. It is
    // optional because it can be made only once doc is filled.
    struct Kept {
        Document doc;
        std::optional<JsonFields> fields;
    };

    const JsonFields& fields(std::string_view key) const {
        // The lookup is by the key as spelled by the caller, so asking for the same key again, as
        // readRecordList does with has() and then recordList(), scans the body once.
        auto it = kept_.find(key);
        if (it == kept_.end()) {
            auto made = std::make_unique<Kept>();
            // All spellings that differ only in case are kept, not just the exact one, because
            // findKey needs them for its fallback.
            made->doc = keepMembersOfChecked(body_, [key](std::string_view k) { return text::equalFold(k, key); });
            // The references are taken after doc has reached its final place on the heap; moving
            // the unique_ptr into the map does not move it.
            made->fields.emplace(made->doc.value, made->doc.literals, recordName_, "");
            it = kept_.emplace(std::string(key), std::move(made)).first;
        }
        return *it->second->fields;
    }

    std::string_view body_;
    std::string_view recordName_;
    // Mutable because the reads are const yet fill it. Entries are not removed, so a reference
    // returned by fields() holds as long as the reader. One reader must not be used from several
    // threads at once without a lock.
    mutable std::map<std::string, std::unique_ptr<Kept>, std::less<>> kept_;
};

}  // namespace

Status decodeRecordBody(std::string_view body, std::string_view goType, const RecordDecoder& decode) {
    // Only the members the record names are built: a large document costs
    // little more than its bytes.
    VK_TRY(checkDocument(body));
    // The first byte after JSON whitespace tells whether the body is an object, without building
    // anything.
    const size_t first = body.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && body[first] == '{') return decode(CheckedBodyFields(body, recordNameOf(goType)));
    // The body is no object here, so only its kind matters: decodeRecord accepts null and refuses
    // the rest. No member is needed for that, hence the filter that keeps none.
    const Document doc = keepMembersOfChecked(body, [](std::string_view) { return false; });
    return decodeRecord(doc.value, doc.literals, goType, decode);
}

Status decodeRecordList(std::string_view body, std::string_view listGoType, const RecordDecoder& decode) {
    // Messages about an element name the element type: "[]commands.cliRun" gives
    // "commands.cliRun". A name without the prefix is used unchanged.
    const std::string_view elementType = listGoType.substr(listGoType.starts_with("[]") ? 2 : 0);
    return forEachListElement(body, listGoType, [&](Json& element, const NumberLiterals& literals) -> Status {
        return decodeRecord(element, literals, elementType, decode);
    });
}

// The result points into object and is nullptr when nothing matches or object is of another kind.
const Json* findKey(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    if (auto it = object.find(key); it != object.end()) return &*it;
    // Members are visited in ascending byte order, so among several inexact matches the smallest
    // key wins: for "name", an object with "Name" and "NAME" gives the value of "NAME".
    for (const auto& [k, v] : object.items())
        if (text::equalFold(k, key)) return &v;
    return nullptr;
}

}  // namespace vk::json
