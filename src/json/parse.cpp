#include "json/parse.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/document.h"
#include "json/fast_parse.h"
#include "json/json_syntax.h"
#include "json/json_writer.h"
#include "text/ascii.h"
#include "text/text.h"
#include "text/utf8.h"

namespace vk::json {
namespace {

// The parsing input: the bytes themselves, or a repaired copy when they are
// not valid UTF-8.
class ValidText {
public:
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
            if (!text::isHexDigit(s[i + k])) return std::nullopt;
        return hexValue(s.substr(i + 2, 4));
    };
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
    out.append(s, copied, s.size() - copied);
    return out;
}

// Builds values from parser events. In list mode the top-level value must be
// a list (or null) and each element is handed over as soon as it is complete;
// otherwise the whole document is built.
class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Builder(Json& root, NumberLiterals& literals, const ElementHandler* onElement)
        : root_(root), literals_(literals), onElement_(onElement) {}

    bool null() { return scalar(Json(nullptr), "null"); }
    bool boolean(bool v) { return scalar(Json(v), "bool"); }
    // Non-negative integers arrive as unsigned: a signed zero was written
    // "-0", which is the float -0 and keeps its sign.
    bool number_integer(number_integer_t v) { return scalar(v == 0 ? Json(-0.0) : Json(v), "number"); }
    bool number_unsigned(number_unsigned_t v) { return scalar(Json(v), "number"); }
    bool number_float(number_float_t v, const string_t& literal) {
        Json* slot = place(Json(v), "number");
        if (!slot) return !listMode();
        if (inObject()) {
            std::string canonical;
            appendJsonNumber(canonical, v);
            if (canonical != literal) literals_.set(slot, literal);
        }
        return afterScalar();
    }
    bool string(string_t& v) { return scalar(Json(std::move(v)), "string"); }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Json::object(), "object"); }
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        if (listMode() && !started_) {
            started_ = true;
            return true;
        }
        return open(Json::array(), "array");
    }
    bool end_array() {
        if (listMode() && stack_.empty()) return true;  // the list itself is done
        return close();
    }
    bool parse_error(std::size_t, const std::string& lastToken, const nlohmann::detail::exception&) {
        lastToken_ = lastToken;
        return false;
    }

    // Set in list mode when the document turned out not to be a list.
    std::string_view topKind() const { return topKind_; }
    const std::optional<Error>& handlerError() const { return handlerError_; }
    size_t delivered() const { return delivered_; }
    const std::string& lastToken() const { return lastToken_; }

private:
    bool listMode() const { return onElement_ != nullptr; }
    bool inObject() const { return stack_.empty() ? !listMode() : stack_.back()->is_object(); }

    // Places v at the current position; returns it, or nothing when in list
    // mode the document is not a list.
    Json* place(Json&& v, std::string_view kind) {
        if (listMode() && !started_) {
            started_ = true;
            if (kind != "null") topKind_ = kind;
            return nullptr;
        }
        if (stack_.empty()) {
            Json& top = listMode() ? current_ : root_;
            top = std::move(v);
            return &top;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        Json& slot = parent[key_];
        literals_.erase(&slot);  // a repeated key replaces the earlier value
        slot = std::move(v);
        return &slot;
    }
    bool scalar(Json&& v, std::string_view kind) {
        // In list mode only a null may stand in place of the list itself.
        if (!place(std::move(v), kind)) return kind == "null";
        return afterScalar();
    }
    bool afterScalar() { return stack_.empty() && listMode() ? deliver() : true; }
    bool open(Json&& v, std::string_view kind) {
        // The list handed over element by element is one level too.
        if (stack_.size() + (listMode() ? 2 : 1) > kMaxNestingDepth) return false;
        Json* slot = place(std::move(v), kind);
        if (!slot) return false;
        stack_.push_back(slot);
        return true;
    }
    bool close() {
        stack_.pop_back();
        return stack_.empty() && listMode() ? deliver() : true;
    }
    bool deliver() {
        auto status = (*onElement_)(current_, literals_);
        current_ = Json();
        literals_.clear();
        ++delivered_;
        if (!status) {
            handlerError_ = status.error();
            return false;
        }
        return true;
    }

    Json& root_;
    NumberLiterals& literals_;
    const ElementHandler* onElement_;
    bool started_ = false;
    size_t delivered_ = 0;
    std::string_view topKind_;
    std::optional<Error> handlerError_;
    std::string lastToken_;
    Json current_;
    std::vector<Json*> stack_;
    std::string key_;
};

// Takes parser events as Builder does and builds nothing: the exact
// parser's verdict on a document without its value.
class Skimmer {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(); }
    bool key(string_t&) { return true; }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string& lastToken, const nlohmann::detail::exception&) {
        lastToken_ = lastToken;
        return false;
    }
    const std::string& lastToken() const { return lastToken_; }

private:
    bool open() { return ++depth_ <= kMaxNestingDepth; }
    bool close() {
        --depth_;
        return true;
    }

    size_t depth_ = 0;
    std::string lastToken_;
};

// A NUL byte ends the parser's input early and a leading byte order mark is
// skipped by it; Go refuses both. Such a document is judged by the checker.
std::optional<Error> refusedBeforeParsing(std::string_view bytes) {
    if (!bytes.starts_with("\xEF\xBB\xBF") && bytes.find('\0') == std::string_view::npos) return std::nullopt;
    if (auto message = jsonSyntaxError(bytes)) return Error{*message};
    return std::nullopt;
}

template <class Handler>
bool runParser(std::string_view text, Handler& builder) {
    try {
        return Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception&) {
        return false;
    }
}

// Why a document that the parser refused is refused: Go's syntax message, or
// the number too large for a double that the parser stopped at.
template <class Handler>
Error refusal(std::string_view bytes, const Handler& builder) {
    if (auto message = jsonSyntaxError(bytes)) return Error{*message};
    return unmarshalValueError("number " + builder.lastToken(), "float64");
}

}  // namespace

const std::string* NumberLiterals::find(const Json* number) const {
    if (literals_.empty()) return nullptr;
    auto it = literals_.find(number);
    return it == literals_.end() ? nullptr : &it->second;
}

Error unmarshalError(std::string_view what, std::string_view into) {
    std::string m = "json: cannot unmarshal ";
    m.append(what).append(" into ").append(into);
    return Error{std::move(m)};
}

Error unmarshalValueError(std::string_view what, std::string_view goType) {
    return unmarshalError(what, "Go value of type " + std::string(goType));
}

namespace {

// The exact parser's whole-document parse, after the refusals before parsing.
Result<Document> exactDocument(std::string_view bytes) {
    Document doc;
    const ValidText text(bytes);
    Builder builder(doc.value, doc.literals, nullptr);
    if (runParser(text.view(), builder)) return doc;
    // Valid for Go but not for the parser: surrogate escapes without a partner.
    if (!jsonSyntaxError(bytes)) {
        if (auto repaired = replaceLoneSurrogates(text.view())) {
            Document again;
            Builder second(again.value, again.literals, nullptr);
            if (runParser(*repaired, second)) return again;
            return std::unexpected(refusal(bytes, second));
        }
    }
    return std::unexpected(refusal(bytes, builder));
}

}  // namespace

Result<Document> parseDocument(std::string_view bytes) {
    if (auto refused = refusedBeforeParsing(bytes)) return std::unexpected(*refused);
    if (auto quick = quick::parseDocument(bytes)) return std::move(*quick);
    return exactDocument(bytes);
}

Result<Document> parseDocumentExactly(std::string_view bytes) {
    if (auto refused = refusedBeforeParsing(bytes)) return std::unexpected(*refused);
    return exactDocument(bytes);
}

Result<Json> parseJson(std::string_view bytes) {
    VK_TRY_ASSIGN(doc, parseDocument(bytes));
    return std::move(doc.value);
}

Result<Value> parseValue(std::string_view bytes) {
    VK_TRY_ASSIGN(doc, parseDocument(bytes));
    return Value(std::move(doc.value));
}

Result<Value> parseGenericObject(std::string_view bytes) {
    VK_TRY_ASSIGN(doc, parseDocument(bytes));
    if (!doc.value.is_object() && !doc.value.is_null())
        return std::unexpected(unmarshalValueError(jsonKindName(doc.value), "map[string]interface {}"));
    return Value(std::move(doc.value));
}

namespace {

// The exact parser's check of a whole document, after the refusals before
// parsing: exactDocument's verdict without the value.
Status exactCheck(std::string_view bytes) {
    const ValidText text(bytes);
    Skimmer skimmer;
    if (runParser(text.view(), skimmer)) return ok();
    if (!jsonSyntaxError(bytes)) {
        if (auto repaired = replaceLoneSurrogates(text.view())) {
            Skimmer second;
            if (runParser(*repaired, second)) return ok();
            return std::unexpected(refusal(bytes, second));
        }
    }
    return std::unexpected(refusal(bytes, skimmer));
}

const char* skipBlanks(const char* p, const char* end) {
    while (p != end && isJSONSpace(*p)) ++p;
    return p;
}

// The walks below go over checked documents only: they follow the
// structure and trust everything else.
const char* skipCheckedString(const char* p, const char* end) {
    ++p;  // opening quote
    for (;;) {
        while (p != end && *p != '"' && *p != '\\') ++p;
        if (p == end) return end;
        if (*p == '"') return p + 1;
        p += 2;  // an escape: the escaped character cannot end the string
    }
}

const char* skipCheckedValue(const char* p, const char* end) {
    if (*p == '"') return skipCheckedString(p, end);
    if (*p != '{' && *p != '[') {
        while (p != end && *p != ',' && *p != '}' && *p != ']' && !isJSONSpace(*p)) ++p;
        return p;
    }
    size_t depth = 0;
    do {
        const char c = *p;
        if (c == '"') {
            p = skipCheckedString(p, end);
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        ++p;
    } while (depth != 0 && p != end);
    return p;
}

// The decoded text of a checked key, quotes included.
std::string_view decodedKey(std::string_view raw, std::string& scratch) {
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    bool plain = true;
    for (const char c : inner) {
        if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain) return inner;
    // Escapes, and text that may need repair, as the parser reads them.
    auto doc = parseDocument(raw);
    scratch = doc && doc->value.is_string() ? doc->value.get<std::string>() : std::string();
    return scratch;
}

}  // namespace

Status checkDocument(std::string_view bytes) {
    if (auto refused = refusedBeforeParsing(bytes)) return std::unexpected(*refused);
    if (quick::checkDocument(bytes)) return ok();
    return exactCheck(bytes);
}

Document keepMembersOfChecked(std::string_view checked, const KeyFilter& keep) {
    const char* end = checked.data() + checked.size();
    const char* p = skipBlanks(checked.data(), end);
    if (p != end && *p == '[') return Document{Json::array(), {}};
    if (p == end || *p != '{') {
        auto whole = parseDocument(checked);
        return whole ? std::move(*whole) : Document{};
    }
    // The kept members, written back to back as the document has them, are
    // parsed as an object of their own: repeated keys, number literals and
    // repairs come out as in the whole document.
    std::string kept = "{";
    std::string scratch;
    p = skipBlanks(p + 1, end);
    while (p != end && *p == '"') {
        const char* keyStart = p;
        p = skipCheckedString(p, end);
        const std::string_view rawKey(keyStart, static_cast<size_t>(p - keyStart));
        p = skipBlanks(skipBlanks(p, end) + 1, end);  // the colon
        const char* valueStart = p;
        p = skipCheckedValue(p, end);
        if (keep(decodedKey(rawKey, scratch))) {
            if (kept.size() > 1) kept.push_back(',');
            kept.append(rawKey).push_back(':');
            kept.append(valueStart, p);
        }
        p = skipBlanks(p, end);
        if (p != end && *p == ',') p = skipBlanks(p + 1, end);
    }
    kept.push_back('}');
    auto doc = parseDocument(kept);
    return doc ? std::move(*doc) : Document{Json::object(), {}};
}

Result<Document> parseDocumentKeeping(std::string_view bytes, const KeyFilter& keep) {
    VK_TRY(checkDocument(bytes));
    return keepMembersOfChecked(bytes, keep);
}

Result<Value> parseGenericObjectKeeping(std::string_view bytes, const KeyFilter& keep) {
    VK_TRY_ASSIGN(doc, parseDocumentKeeping(bytes, keep));
    if (!doc.value.is_object() && !doc.value.is_null())
        return std::unexpected(unmarshalValueError(jsonKindName(doc.value), "map[string]interface {}"));
    return Value(std::move(doc.value));
}

namespace {

// The list walk of the exact parser, after the refusals before parsing.
Status exactListElements(std::string_view bytes, std::string_view goType, const ElementHandler& onElement) {
    const ValidText text(bytes);
    Json unused;
    NumberLiterals literals;
    Builder builder(unused, literals, &onElement);
    if (runParser(text.view(), builder)) return ok();
    // A syntax fault anywhere in the document outranks an element's own
    // fault, as when the whole document is checked before decoding.
    if (auto message = jsonSyntaxError(bytes)) return fail(*message);
    if (builder.handlerError()) return std::unexpected(*builder.handlerError());
    if (!builder.topKind().empty()) return std::unexpected(unmarshalValueError(builder.topKind(), goType));
    // Valid for Go but not for the parser: repair surrogate escapes without a
    // partner and go on after the elements already handed over.
    if (auto repaired = replaceLoneSurrogates(text.view())) {
        size_t index = 0;
        const size_t skip = builder.delivered();
        const ElementHandler rest = [&](Json& element, const NumberLiterals& lits) -> Status {
            return index++ < skip ? ok() : onElement(element, lits);
        };
        NumberLiterals again;
        Builder second(unused, again, &rest);
        if (runParser(*repaired, second)) return ok();
        if (second.handlerError()) return std::unexpected(*second.handlerError());
        // The first pass stopped inside the top-level value before it knew its kind.
        if (!second.topKind().empty()) return std::unexpected(unmarshalValueError(second.topKind(), goType));
        return std::unexpected(refusal(bytes, second));
    }
    return std::unexpected(refusal(bytes, builder));
}

}  // namespace

Status forEachListElement(std::string_view bytes, std::string_view goType, const ElementHandler& onElement,
                          std::span<const std::string_view> keep) {
    if (auto refused = refusedBeforeParsing(bytes)) return std::unexpected(*refused);
    const auto walk = quick::forEachListElement(bytes, onElement, keep);
    switch (walk.outcome) {
    case quick::ListWalk::Outcome::Done: return ok();
    case quick::ListWalk::Outcome::HandlerFailed:
        // A syntax fault after the refused element outranks its refusal.
        if (auto message = jsonSyntaxError(bytes)) return fail(*message);
        return std::unexpected(*walk.error);
    case quick::ListWalk::Outcome::Declined: break;
    }
    if (walk.delivered == 0) return exactListElements(bytes, goType, onElement);
    // The exact parser reads the same elements up to where the quick pass
    // stopped: go on after the ones already handed over.
    size_t index = 0;
    const ElementHandler rest = [&](Json& element, const NumberLiterals& literals) -> Status {
        return index++ < walk.delivered ? ok() : onElement(element, literals);
    };
    return exactListElements(bytes, goType, rest);
}

Status forEachListElementExactly(std::string_view bytes, std::string_view goType, const ElementHandler& onElement) {
    if (auto refused = refusedBeforeParsing(bytes)) return std::unexpected(*refused);
    return exactListElements(bytes, goType, onElement);
}

bool isNullDocument(std::string_view bytes) {
    constexpr std::string_view kSpace = " \t\r\n";
    const size_t first = bytes.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return false;
    return bytes.substr(first, bytes.find_last_not_of(kSpace) + 1 - first) == "null";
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
    default: return "null";
    }
}

}  // namespace vk::json
