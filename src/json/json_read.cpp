/*
 * Reads JSON with nlohmann's parser while accepting and wording things as Go's decoder does. Text
 * goes to the parser first, and only a failure leads to the slower steps: wording a syntax error,
 * repairing unpaired surrogate escapes, or naming a number too large for a double. Lists are
 * streamed through an event handler that builds one element at a time, with a full parse as the
 * fallback. Parsed objects are then read field by field by RecordReader, where an absent field
 * leaves its target alone and a wrong type gives Go's message.
 */
#include "json/json_read.h"

#include <limits>
#include <vector>

#include "json/json_syntax.h"
#include "json/json_writer.h"
#include "text/text.h"
#include "text/utf8.h"

namespace vk::json {
namespace {

// The parsing input: the bytes themselves, or a repaired copy when they are
// not valid UTF-8.
class ValidText {
public:
    // Valid input is only viewed, so bytes must outlive the object. For repaired input view_
    // points into copy_ of the same object, so an instance has to stay where it was built: a
    // copied one would still view the first one's text.
    explicit ValidText(std::string_view bytes) {
        if (text::utf8::isValid(bytes)) {
            view_ = bytes;
        } else {
            copy_ = text::utf8::toValid(bytes);
            view_ = copy_;
        }
    }
    std::string_view view() const { return view_; }

private:
    std::string copy_;
    std::string_view view_;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects hex digits only, as escapeAt has checked. Setting bit 0x20 turns F into f, so both cases
// give 15; 00e9 gives 14 * 16 + 9 = 233.
unsigned hexValue(std::string_view s) {
    unsigned v = 0;
    for (char c : s) v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return v;
}

// Rewrites \uXXXX escapes of surrogates that have no partner as \ufffd, the
// way Go's decoder reads them; returns nothing when there is none.
std::optional<std::string> replaceLoneSurrogates(std::string_view s) {
    std::string out;
    bool changed = false;
    size_t copied = 0;
    auto escapeAt = [&](size_t i) -> std::optional<unsigned> {
        if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
        for (size_t k = 2; k < 6; ++k)
            if (!isHex(s[i + k])) return std::nullopt;
        return hexValue(s.substr(i + 2, 4));
    };
    // Backslashes count only inside strings, so quotes are followed all the way through.
    bool inString = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\') continue;
        const auto unit = escapeAt(i);
        if (!unit) {
            ++i;  // skip the escaped character
            continue;
        }
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const auto next = escapeAt(i + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                // A proper pair takes 12 characters: 11 here and one from the loop. A single
                // escape likewise moves on by 5 and one.
                i += 11;
                continue;
            }
        } else if (*unit < 0xDC00 || *unit > 0xDFFF) {
            i += 5;
            continue;
        }
        out.append(s, copied, i - copied);
        out.append("\\ufffd");
        copied = i + 6;
        changed = true;
        i += 5;
    }
    if (!changed) return std::nullopt;
    // The text behind the last replacement is still to be copied.
    out.append(s, copied, s.size() - copied);
    return out;
}

Json parseOrDiscard(std::string_view text) {
    try {
        // With exceptions turned off, the parser returns a discarded value for bad text. The catch
        // gives the same mark, so callers have one thing to test.
        return Json::parse(text, nullptr, false);
    } catch (const std::exception&) {
        return Json(Json::value_t::discarded);
    }
}

// A document that both checks and fails to parse holds a number too large
// for a double; the parser names it in its message.
std::string overflowingNumber(std::string_view text) {
    try {
        [[maybe_unused]] const Json parsed = Json::parse(text);
    } catch (const std::exception& e) {
        const std::string_view what = e.what();
        // Relies on the wording of the library's message, which quotes the number after "parsing
        // '", nine characters long. Should the message read otherwise, the result is empty and the
        // caller's error shows no number.
        const size_t from = what.find("parsing '");
        if (from != std::string_view::npos) {
            const size_t start = from + 9;
            const size_t end = what.find('\'', start);
            if (end != std::string_view::npos) return std::string(what.substr(start, end - start));
        }
    }
    return "";
}

std::string unmarshalValueError(std::string_view kind, std::string_view goType) {
    return "json: cannot unmarshal " + std::string(kind) + " into Go value of type " + std::string(goType);
}

// Builds the DOM of one list element at a time from parser events.
class ListElements {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit ListElements(const std::function<Status(Json&&)>& onElement) : onElement_(onElement) {}

    bool null() { return scalar(Json(nullptr), "null"); }
    bool boolean(bool v) { return scalar(Json(v), "bool"); }
    bool number_integer(number_integer_t v) { return scalar(Json(v), "number"); }
    bool number_unsigned(number_unsigned_t v) { return scalar(Json(v), "number"); }
    bool number_float(number_float_t v, const string_t&) { return scalar(Json(v), "number"); }
    bool string(string_t& v) { return scalar(Json(std::move(v)), "string"); }
    // JSON text has no binary values.
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Json::object(), "object"); }
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        // The first bracket is the list being walked; later ones open lists inside an element.
        if (!started_) {
            started_ = true;
            return true;
        }
        return open(Json::array(), "array");
    }
    bool end_array() {
        if (stack_.empty()) return true;  // the list itself is done
        return close();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        syntaxError_ = true;
        return false;
    }

    // Set when the document turned out not to be a list.
    std::string_view topKind() const { return topKind_; }
    bool syntaxError() const { return syntaxError_; }
    const std::optional<Error>& callbackError() const { return callbackError_; }
    size_t delivered() const { return delivered_; }

private:
    // Places v at the current position; returns it, or nothing when the
    // document is not a list.
    Json* place(Json&& v, std::string_view kind) {
        if (!started_) {
            started_ = true;
            // A top-level null is not recorded as a wrong kind, because Go reads it as an empty
            // list: scalar() lets the parse go on, and nothing is delivered.
            if (kind != "null") topKind_ = kind;
            return nullptr;
        }
        if (stack_.empty()) {
            current_ = std::move(v);
            return &current_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        // A repeated key finds the same slot, so the last value wins. The slot is made when the
        // value begins, before keys of a nested object overwrite key_, so one key_ is enough for
        // all levels.
        Json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }
    bool scalar(Json&& v, std::string_view kind) {
        // Only a null may stand in place of the list itself.
        if (!place(std::move(v), kind)) return kind == "null";
        return stack_.empty() ? deliver() : true;
    }
    bool open(Json&& v, std::string_view kind) {
        Json* slot = place(std::move(v), kind);
        if (!slot) return false;
        stack_.push_back(slot);
        return true;
    }
    // The finished container already sits in its parent, so closing it only removes the pointer.
    // When the stack runs empty, the element itself is complete.
    bool close() {
        stack_.pop_back();
        return stack_.empty() ? deliver() : true;
    }
    bool deliver() {
        auto status = onElement_(std::move(current_));
        current_ = Json();
        // A failing element counts as delivered too, since the callback has seen it.
        ++delivered_;
        if (!status) {
            callbackError_ = status.error();
            return false;
        }
        return true;
    }

    const std::function<Status(Json&&)>& onElement_;
    bool started_ = false;
    size_t delivered_ = 0;
    bool syntaxError_ = false;
    std::string_view topKind_;
    std::optional<Error> callbackError_;
    Json current_;
    // The open containers of the current element, outermost first. The pointers stay good although
    // push_back can move a list's items: a container gets new items only while it is on top, when
    // the items before are closed and no longer on the stack.
    std::vector<Json*> stack_;
    std::string key_;
};

// One shared object that lives until the program ends, so a reader of a null record can refer to
// it.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// The record name Go shows in field errors: the type name without its package.
std::string_view recordNameOf(std::string_view goType) {
    // The last dot counts: "config.Server" and "[]config.Server" both give "Server", and a name
    // without a dot stays whole.
    const size_t dot = goType.rfind('.');
    return dot == std::string_view::npos ? goType : goType.substr(dot + 1);
}

// The literal text of a number as the message shows it.
std::string numberText(const Json& v) {
    // Unsigned has to be tested first, because is_number_integer() is true for unsigned values as
    // well, and 18446744073709551615 read as int64_t would show as -1.
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    std::string out;
    appendJsonNumber(out, v.get<double>());
    return out;
}

}  // namespace

Result<Json> parseJson(std::string_view bytes) {
    const ValidText text(bytes);
    Json value = parseOrDiscard(text.view());
    if (!value.is_discarded()) return value;
    // Judged on the bytes as received, not on the repaired text. It comes before the repair so
    // that a real syntax error is reported even when the text also has unpaired surrogates.
    if (auto message = jsonSyntaxError(bytes)) return fail(*message);
    if (auto repaired = replaceLoneSurrogates(text.view())) {
        value = parseOrDiscard(*repaired);
        if (!value.is_discarded()) return value;
    }
    // The text has valid syntax, yet the parser still refuses it, which leaves a number beyond the
    // range of a double, such as 1e999.
    return fail("json: cannot unmarshal number " + overflowingNumber(text.view()) + " into Go value of type float64");
}

Status forEachListElement(std::string_view bytes, std::string_view goType,
                          const std::function<Status(Json&&)>& onElement) {
    const ValidText text(bytes);
    ListElements handler(onElement);
    bool parsed = false;
    try {
        // The last argument makes the parser insist on the end of the text after the list, so
        // trailing characters count as a failure.
        parsed = Json::sax_parse(text.view(), &handler, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (parsed) return ok();
    // The callback's own error goes first, because stopping the parse was its doing and the text
    // may be perfectly valid.
    if (handler.callbackError()) return std::unexpected(*handler.callbackError());
    // Tested before the kind, so an object with broken syntax is reported as broken and not as the
    // wrong type. Elements ahead of the fault have been handed over by then, so a failed status
    // does not mean that the callback saw nothing.
    if (auto message = jsonSyntaxError(bytes)) return fail(*message);
    if (!handler.topKind().empty()) return fail(unmarshalValueError(handler.topKind(), goType));
    // Valid for Go but not for the parser (lone surrogate escapes, huge
    // numbers): decode the whole document instead.
    auto whole = parseJson(bytes);
    if (!whole) return std::unexpected(whole.error());
    if (whole->is_null()) return ok();
    if (!whole->is_array()) return fail(unmarshalValueError(jsonKindName(*whole), goType));
    // Elements already handed over are not handed over again.
    for (size_t i = handler.delivered(); i < whole->size(); ++i)
        if (auto status = onElement(std::move((*whole)[i])); !status) return status;
    return ok();
}

std::string_view jsonKindName(const Json& v) {
    switch (v.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    // Besides null this takes in the kinds that JSON text can't produce, such as binary.
    default: return "null";
    }
}

const Json* findKey(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    // An exact name wins over one that differs in case, as in Go: with "ID" and "id" both present,
    // asking for "id" gives the second. Without an exact match, the first in the object's order is
    // taken. The pointer is good only while the object is unchanged.
    if (auto it = object.find(key); it != object.end()) return &*it;
    for (const auto& [k, v] : object.items())
        if (text::equalFold(k, key)) return &v;
    return nullptr;
}

RecordReader::RecordReader(const Json& object, std::string_view recordName)
    : object_(object.is_object() ? object : emptyObject()), name_(recordName) {}

Result<RecordReader> RecordReader::open(const Json& value, std::string_view goType) {
    // Null passes, as Go leaves a record unchanged when it reads null; the reader then works on an
    // empty object and finds no fields.
    if (!value.is_object() && !value.is_null()) return fail(unmarshalValueError(jsonKindName(value), goType));
    return RecordReader(value, recordNameOf(goType));
}

namespace {

// Gives, for example, "json: cannot unmarshal string into Go struct field Server.port of type
// int64".
std::unexpected<Error> fieldError(std::string_view kind, std::string_view record, std::string_view key,
                                  std::string_view type) {
    std::string m = "json: cannot unmarshal ";
    m.append(kind).append(" into Go struct field ").append(record).append(".").append(key);
    m.append(" of type ").append(type);
    return fail(std::move(m));
}

}  // namespace

Status RecordReader::text(std::string_view key, std::string& target) const {
    const Json* v = find(key);
    // An absent field and a null both leave the target as it was, so a default set by the caller
    // survives. integer(), boolean() and timestamp() keep the same rule.
    if (!v || v->is_null()) return ok();
    if (!v->is_string()) return fieldError(jsonKindName(*v), name_, key, "string");
    target = v->get<std::string>();
    return ok();
}

Status RecordReader::integer(std::string_view key, int64_t& target) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return ok();
    // The parser stores numbers without a minus as unsigned, so ordinary positive values come
    // through here. 9223372036854775807 still fits, and one more is refused instead of turning
    // negative.
    if (v->is_number_unsigned()) {
        const auto u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return fieldError("number " + numberText(*v), name_, key, "int64");
        target = static_cast<int64_t>(u);
        return ok();
    }
    if (v->is_number_integer()) {
        target = v->get<int64_t>();
        return ok();
    }
    // Go reads integers from the literal digits: a fraction or an exponent fails.
    if (v->is_number_float()) return fieldError("number " + numberText(*v), name_, key, "int64");
    return fieldError(jsonKindName(*v), name_, key, "int64");
}

Status RecordReader::boolean(std::string_view key, bool& target) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return ok();
    if (!v->is_boolean()) return fieldError(jsonKindName(*v), name_, key, "bool");
    target = v->get<bool>();
    return ok();
}

Status RecordReader::textList(std::string_view key, std::vector<std::string>& target) const {
    const Json* v = find(key);
    if (!v) return ok();
    if (v->is_null()) {
        // For lists, maps and objects null empties the target, unlike the scalar readers, while an
        // absent field still leaves it alone.
        target.clear();
        return ok();
    }
    if (!v->is_array()) return fieldError(jsonKindName(*v), name_, key, "[]string");
    // Collected aside and moved over at the end, so a wrong element leaves the target unchanged.
    std::vector<std::string> items;
    items.reserve(v->size());
    for (const auto& element : *v) {
        if (element.is_null()) {
            // A null element keeps its place as an empty string, so the positions of the others
            // don't shift.
            items.emplace_back();
        } else if (element.is_string()) {
            items.push_back(element.get<std::string>());
        } else {
            return fieldError(jsonKindName(element), name_, key, "string");
        }
    }
    target = std::move(items);
    return ok();
}

Status RecordReader::textMap(std::string_view key, std::map<std::string, std::string>& target) const {
    const Json* v = find(key);
    if (!v) return ok();
    if (v->is_null()) {
        target.clear();
        return ok();
    }
    if (!v->is_object()) return fieldError(jsonKindName(*v), name_, key, "map[string]string");
    // Entries go straight into the target: those it already holds under other names stay, and
    // those read before a wrong element remain after the error.
    for (const auto& [k, element] : v->items()) {
        if (element.is_null()) {
            // The index alone creates the entry, with an empty string when the name is new.
            target[k];
        } else if (element.is_string()) {
            target[k] = element.get<std::string>();
        } else {
            return fieldError(jsonKindName(element), name_, key, "string");
        }
    }
    return ok();
}

Status RecordReader::object(std::string_view key, std::optional<Json>& target) const {
    const Json* v = find(key);
    if (!v) return ok();
    if (v->is_null()) {
        target.reset();
        return ok();
    }
    if (!v->is_object()) return fieldError(jsonKindName(*v), name_, key, "map[string]interface {}");
    // A copy, so the target does not depend on the document it was read from.
    target = *v;
    return ok();
}

Status RecordReader::timestamp(std::string_view key, format::Timestamp& target) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return ok();
    if (!v->is_string()) return fieldError(jsonKindName(*v), name_, key, "time.Time");
    auto parsed = format::parseRFC3339(v->get_ref<const std::string&>());
    // A string that is no valid time passes on the time parser's own error, without the field's
    // name, and the target stays as it was.
    if (!parsed) return std::unexpected(parsed.error());
    target = *parsed;
    return ok();
}

}  // namespace vk::json
