/*
 * Implements an owning JSON value that stores null as an empty pointer, and small readers for JSON
 * nodes. Const access to an empty Value yields one shared null, while mutable access allocates a
 * node to write into. Both states compare equal because comparison goes through get(). The readers
 * test the kind first and answer a wrong one with nullptr, zero, an empty text or no callback.
 */
#include "json/value.h"

#include <nlohmann/json.hpp>

namespace vk::json {

namespace {

const Json& nullValue() {
    static const Json null;
    return null;
}

}  // namespace

Value::Value() = default;
Value::Value(Json value) : value_(value.is_null() ? nullptr : std::make_unique<Json>(std::move(value))) {}
Value::Value(const Value& other) : value_(other.value_ ? std::make_unique<Json>(*other.value_) : nullptr) {}
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) {
    // The copy is made before the old value is released, so a failed allocation leaves this Value
    // unchanged.
    if (this != &other) value_ = other.value_ ? std::make_unique<Json>(*other.value_) : nullptr;
    return *this;
}
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

const Json& Value::get() const { return value_ ? *value_ : nullValue(); }

// Allocates even if the caller only reads, so use the const overload for that.
Json& Value::get() {
    if (!value_) value_ = std::make_unique<Json>();
    return *value_;
}

bool operator==(const Value& a, const Value& b) { return a.get() == b.get(); }
bool operator==(const Value& a, const Json& b) { return a.get() == b; }

Kind kindOf(const Json& v) {
    switch (v.type()) {
    case Json::value_t::boolean: return Kind::boolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return Kind::number;
    case Json::value_t::string: return Kind::text;
    case Json::value_t::array: return Kind::list;
    case Json::value_t::object: return Kind::object;
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
    }
    // A discarded value also counts as null.
    return Kind::null;
}

// The kind test is needed because the library's size() gives 1 for a text, number or boolean.
size_t sizeOf(const Json& v) { return v.is_object() || v.is_array() ? v.size() : 0; }

const Json* member(const Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

const std::string* textOf(const Json& v) { return v.is_string() ? v.get_ptr<const std::string*>() : nullptr; }

std::string memberText(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    // An absent member, one of another kind and an empty text all give the same result.
    const std::string* text = m ? textOf(*m) : nullptr;
    return text ? *text : std::string();
}

const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

Value objectOf(std::string key, Value memberValue) {
    Json object = Json::object();
    // The mutable get() creates a node when memberValue is null, so there is something to move
    // from and the result is an object whose member is null.
    object.emplace(std::move(key), std::move(memberValue.get()));
    return Value(std::move(object));
}

void forEachElement(const Json& v, const std::function<void(const Json& element)>& onElement) {
    if (!v.is_array()) return;
    for (const auto& element : v) onElement(element);
}

void forEachMember(const Json& v, const std::function<void(const std::string& key, const Json& value)>& onMember) {
    if (!v.is_object()) return;
    for (auto it = v.begin(); it != v.end(); ++it) onMember(it.key(), *it);
}

}  // namespace vk::json
