// The generic JSON value: objects (text keys in ascending byte order), lists,
// texts, booleans, null and numbers. Answers whose shape a command does not
// fix are decoded into it.
//
// The full type (nlohmann's json.hpp, seconds of compile time per file) is
// seen only where generic values are built, parsed, written or taken apart
// member by member: the json layer, %v formatting, the structured-document
// reader and the context export. Everyone else names it through this header
// (a declaration only), holds one as a json::Value, and reads it through the
// small functions below.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vk {

using Json = nlohmann::json;

namespace json {

// An owned generic value with value semantics (copies are deep, == compares
// contents), held behind a pointer so that holding one needs no more than
// this header. A default or moved-from Value is null.
class Value {
public:
    Value();
    explicit Value(Json value);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    const Json& get() const;
    Json& get();

    friend bool operator==(const Value& a, const Value& b);
    friend bool operator==(const Value& a, const Json& b);

private:
    std::unique_ptr<Json> value_;  // null stands for a null value
};

// The kinds a parsed value has. (A binary value, which no parse gives and
// only the context export makes and reads itself, counts as null.)
enum class Kind { null, boolean, number, text, list, object };
Kind kindOf(const Json& v);
inline bool isNull(const Json& v) { return kindOf(v) == Kind::null; }
inline bool isObject(const Json& v) { return kindOf(v) == Kind::object; }
inline bool isList(const Json& v) { return kindOf(v) == Kind::list; }

// The members of an object or the elements of a list; 0 for anything else.
size_t sizeOf(const Json& v);
// An object with at least one member.
inline bool hasMembers(const Json& v) { return isObject(v) && sizeOf(v) > 0; }

// The member under exactly this key; nullptr when absent or when v is no object.
const Json* member(const Json& v, std::string_view key);
// The text of a text value; nullptr for any other kind.
const std::string* textOf(const Json& v);
// The text of the member under key when it is a text, else "".
std::string memberText(const Json& v, std::string_view key);

// An object without members (what a null answer reads as, where a generic
// object is expected).
const Json& emptyObject();
// An object of one member.
Value objectOf(std::string key, Value memberValue);

// Each element of a list in order; nothing for any other kind.
void forEachElement(const Json& v, const std::function<void(const Json& element)>& onElement);
// Each member of an object in ascending key order; nothing for any other kind.
void forEachMember(const Json& v, const std::function<void(const std::string& key, const Json& value)>& onMember);

}  // namespace json
}  // namespace vk
