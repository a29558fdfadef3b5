// Parsing JSON the way Go's encoding/json reads it: bytes that are not valid
// UTF-8 become U+FFFD, a surrogate escape without its partner reads as
// U+FFFD, and every fault is worded as Go words it ("invalid character 'x'
// looking for beginning of value", "unexpected end of JSON input").
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "json/value.h"

namespace vk::json {

// The literal text of the numbers in a parsed document that do not print
// back as written (1.0, 1e2, 18446744073709551616): a record decoder names
// such a number as the input wrote it. Kept for members of objects, the
// only place a record field can sit.
class NumberLiterals {
public:
    const std::string* find(const Json* number) const;
    void set(const Json* number, std::string literal) { literals_[number] = std::move(literal); }
    void erase(const Json* number) {
        if (!literals_.empty()) literals_.erase(number);
    }
    void clear() { literals_.clear(); }

private:
    std::unordered_map<const Json*, std::string> literals_;
};

// Documents nested deeper than this are refused ("exceeded max depth"), as
// Go's decoder refuses them; every recursive walk over a value stays within it.
inline constexpr size_t kMaxNestingDepth = 10000;

// A parsed value with the literals of its numbers (json/document.h).
struct Document;

// Parses one whole document, once.
Result<Document> parseDocument(std::string_view bytes);
// The same when only the value matters.
Result<Json> parseJson(std::string_view bytes);
Result<Value> parseValue(std::string_view bytes);
// A document read as a generic object (map[string]interface {}) is: an
// object, or null; any other kind fails with "json: cannot unmarshal <kind>
// into Go value of type map[string]interface {}".
Result<Value> parseGenericObject(std::string_view bytes);
// The same keeping only the members whose keys keep accepts (see
// parseDocumentKeeping): as parseGenericObject would read it, less the
// members never asked for.
Result<Value> parseGenericObjectKeeping(std::string_view bytes, const std::function<bool(std::string_view key)>& keep);

// The verdict parseDocument gives on a document (the same refusals with the
// same messages), reached without building its value.
Status checkDocument(std::string_view bytes);

// Decoded keys a caller wants of an object; the others are never built.
using KeyFilter = std::function<bool(std::string_view key)>;
// Parses a document as parseDocument does, except that of a top-level
// object only the members whose keys keep accepts are built (the others are
// checked all the same, so every refusal and message stays), and that a
// top-level list comes back without its elements: callers that want only
// some members of an object name nothing of a list but its kind.
Result<Document> parseDocumentKeeping(std::string_view bytes, const KeyFilter& keep);
// The same for a document checkDocument has accepted, without checking it again.
Document keepMembersOfChecked(std::string_view checked, const KeyFilter& keep);

// Parses a top-level list element by element, handing each element (with the
// literals of its numbers) to onElement without holding the whole list. A
// document that is not a list or null fails with
// "json: cannot unmarshal <kind> into Go value of type <goType>".
// With keep given, onElement reads nothing of an object element but the
// members named there, and such elements may come without the others.
using ElementHandler = std::function<Status(Json& element, const NumberLiterals& literals)>;
Status forEachListElement(std::string_view bytes, std::string_view goType, const ElementHandler& onElement,
                          std::span<const std::string_view> keep = {});

// The same two walks by the exact parser alone, without the quick pass that
// the two above try first (see json/fast_parse.h); both give the same
// results and messages.
Result<Document> parseDocumentExactly(std::string_view bytes);
Status forEachListElementExactly(std::string_view bytes, std::string_view goType, const ElementHandler& onElement);

// Whether the document is the literal null, JSON white space around it allowed.
bool isNullDocument(std::string_view bytes);

// "object", "array", "string", "number", "bool" as Go's decoder names kinds.
std::string_view jsonKindName(const Json& v);

// "json: cannot unmarshal <what> into <into>", the one form of every decode
// error: what is a kind or "number <literal>", into is "Go value of type T"
// or "Go struct field R.path of type T".
Error unmarshalError(std::string_view what, std::string_view into);
Error unmarshalValueError(std::string_view what, std::string_view goType);

}  // namespace vk::json
